#pragma once
// Snapshots and thirty-frame captures.
