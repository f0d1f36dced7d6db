// Many pictures in one call: linograph [options] --output-dir FOLDER picture...
//
// Each picture becomes FOLDER/<name without extension>.dxf (.svg with
// --format svg), byte for byte
// the file a single run with the same options writes: each conversion runs
// in a process of its own (forked, so it pays no program start), up to --jobs at once.
//
// Memory: a picture starts only when the need of the running conversions
// plus its own fits into what the machine has: MemAvailable plus what the
// running conversions hold already (their resident size). The need of a
// conversion is told from the picture's header (its size and depth) before
// it is read; one conversion may always run, and refuses by itself when it
// cannot fit.
//
// Output: one line per picture (standard output when its DXF was written,
// standard error when not), then one summary line on standard error
// ("12 written, 1 failed"). On a terminal a progress line on standard error
// shows done/total, the pictures in work and the time left.
// Exit status: 0 when every DXF was written, 1 when one was not, 2 when the
// folder or the list cannot be used (nothing is written then).
//
// SIGTERM, SIGINT or SIGHUP: the conversions in work are ended (each removes
// its temporary file) and waited for, each gets its line, a summary says how
// many pictures were not started, and the call ends by the same signal: no
// conversion goes on writing after it. A stop signal that was ignored when
// the call started (nohup, a script's background job) stays ignored by the
// call and its conversions. A call ended outright (SIGKILL, a crash) takes
// its conversions along: each gets SIGTERM and stops as at a stop signal.
#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"

int ConvertManyPictures(const CommandLineOptions& options);

// The output file of each picture in folder: <folder>/<name without extension><ending>.
std::vector<std::string> DxfNamesInFolder(const std::vector<std::string>& pictures, const std::string& folder,
                                          const std::string& ending = ".dxf");
