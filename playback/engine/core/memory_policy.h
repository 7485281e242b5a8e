#pragma once
// How the process hands freed memory back to the system.
//
// A 1080p picture is several MiB, and the engine allocates and frees such
// buffers all the time: each decoded frame, each picture scaled for the
// screen, the whole read-ahead when a clip closes. The C library's default
// returns large freed blocks to the system at once, and gives each new thread
// (a decoder's frame threads are new with every clip) a heap of its own, so
// the next picture lands on fresh pages, and every fresh 4 KiB page costs a
// fault (12-25 µs on a virtual machine): about a thousand for a clip's first
// picture, eleven thousand for a read-ahead. Kept in one heap, the memory is
// reused at no cost.

namespace tolvin::engine {

// One heap for all threads, freed memory kept in it for reuse (up to 128 MiB
// free on its top), and blocks below 32 MiB served from it instead of
// separate mappings. Process-wide: call once at start-up, before any thread
// starts. Up to that threshold, freed memory is not given back to the system
// while the program runs; with one heap instead of one per thread the program
// holds less in all (the soak run in bench/README.md). False where the C
// library has no such settings or refused them (the defaults stay).
bool keepFreedMemoryForReuse();

}  // namespace tolvin::engine
