#pragma once
// Clip names, clip times and time texts: pure functions.
