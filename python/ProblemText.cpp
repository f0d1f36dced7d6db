/*
 * Turns a read, conversion or write problem into the English words of the program's messages.
 * PictureFailureReasonEnglish switches on the problem's failure kind and fills in its format,
 * detail, size, limit or byte counts. System errors go through FileErrorTextEnglish, which maps
 * errno values to short phrases. A damaged file's detail is sorted into a reason by the engine's
 * DamageOf.
 */
#include "python/ProblemText.h"

#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <string_view>

#include "raster/ConversionMemory.h"

namespace {

// The reasons of a damaged file, as the program's English messages give them.
const char *DamageReason(const std::string &detail) {
    // FaultyData, and any damage kind the switch does not name, falls through to the plain "faulty
    // picture data".
    switch (linograph::DamageOf(detail)) {
    case linograph::Damage::EndsEarly:
        return "the file ends too early";
    case linograph::Damage::WrongChecksum:
        return "wrong checksum";
    case linograph::Damage::FaultyData:
        break;
    }
    return "faulty picture data";
}

} // namespace

std::string PictureFailureReasonEnglish(const linograph::Problem &r) {
    using linograph::Failure;
    switch (r.failure) {
    case Failure::NoFile:
        return "no such file";
    case Failure::NoAccess:
        return "permission denied";
    case Failure::NotAFile:
        return "not a regular file";
    case Failure::ReadError:
        return "read error: " + FileErrorTextEnglish(r.systemError);
    case Failure::UnknownFormat:
        return "not a picture this program reads";
    case Failure::Damaged:
        // An empty detail gives only the format, as in "damaged PNG"; otherwise the reason follows
        // a colon: "damaged PNG: wrong checksum".
        if (r.detail.empty())
            return "damaged " + r.format;
        return "damaged " + r.format + ": " + DamageReason(r.detail);
    // The limit is divided by 1000000 to be shown in megapixels: a 9000 x 9000 picture with
    // maxPixels 10000000 gives "picture of 9000 x 9000 pixels is above the limit of 10
    // megapixels".
    case Failure::TooManyPixels:
        return "picture of " + std::to_string(r.width) + " x " + std::to_string(r.height) +
               " pixels is above the limit of " + std::to_string(r.maxPixels / 1000000) + " megapixels";
    case Failure::TooLarge:
        return "picture of " + std::to_string(r.width) + " x " + std::to_string(r.height) +
               " pixels does not fit one memory block";
    case Failure::NotEnoughMemory:
        return "needs " + ByteSizeText(r.need) + ", " + ByteSizeText(r.available) + " available";
    case Failure::OutOfMemory:
        return "out of memory while reading";
    case Failure::FileChanged:
        return "the file changed while it was read";
    case Failure::NoDecoder:
        return "cannot read " + r.format + ", the library for it is missing: " + r.detail;
    case Failure::InvalidPicture:
        return "an empty picture, or pixels that do not fit its size";
    case Failure::UnknownResolution:
        return UnknownResolutionTextEnglish();
    // A failure kind not listed above gets the bare word "error".
    default:
        return "error";
    }
}

std::string FileErrorTextEnglish(int error) {
    // EACCES and EPERM share one text, as do EMFILE and ENFILE; any other number is spelled out,
    // so 42 gives "error 42".
    switch (error) {
    case ENOENT: return "no such file or folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a folder";
    case ENXIO: return "is a socket, not a file";
    case ENOTBLK: return "is a block device, not a file";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "disk quota exceeded";
    case EROFS: return "read-only file system";
    case EFBIG: return "file too large";
    case ENAMETOOLONG: return "name too long";
    case ELOOP: return "too many symbolic links";
    case EIO: return "input/output error";
    case EMFILE:
    case ENFILE: return "too many open files";
    case EPIPE: return "the reading end of the pipe was closed";
    case EDOM: return "the scale gives coordinates that cannot be written";
    default: return "error " + std::to_string(error);
    }
}

// Only the system error counts here; the problem's other fields do not change the text, and a
// systemError of 0 gives "error 0".
std::string WriteFailureReasonEnglish(const linograph::Problem &problem) {
    return FileErrorTextEnglish(problem.systemError);
}

std::string UnknownResolutionTextEnglish() {
    return "The picture's resolution is unknown: please give the dpi (dpi=...).";
}
