// A private read-only map of a picture file that survives the file being cut
// short while it is read.
//
// A page of a map that lies wholly beyond the file's end raises SIGBUS when
// it is touched, and a file may be truncated or rewritten by another program
// at any time (a copy over it truncates it first). The readers run inside
// libpng, libjpeg and libtiff, on the opening thread and on the threads
// beside it, and the program may be a Python interpreter with handlers of
// its own: a jump out of the decoder would leave its state half made. So the
// handler installed here jumps nowhere. It puts zero pages over the rest of
// the map and lets the faulting read go on: the decoders see zeros, which
// they take as the damaged data they were made to refuse, and once the read
// ends the open fails because the map was cut (GuardedMap::cut). A SIGBUS
// outside every map is handed to the handler that was there before, or
// ends the process as it would have without this one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pixbank {

class GuardedMap {
  public:
    GuardedMap() = default;
    ~GuardedMap();
    GuardedMap(const GuardedMap&) = delete;
    GuardedMap& operator=(const GuardedMap&) = delete;

    // Maps size bytes of the file open on fd. 0, or the errno of the failure.
    int map(int fd, size_t size);
    const uint8_t* data() const { return data_; }
    // A page beyond the file's end was touched: what was read from there
    // were zeros, not the file.
    bool cut() const;

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int slot_ = -1; // the handler's entry for this map; -1: none
};

} // namespace pixbank
