// The archive block format, defined once for the reader and the writer:
// the marker, block types, flag bits, fixed field offsets and limits.
#pragma once
#include <cstdint>

#include "crypt/key_derivation.h"

namespace vok::fmt {

// "Vok!" 0x1A 0x07 0x00. The module's image must never hold these seven bytes
// in a row before its archive, so the marker is only ever compared byte by
// byte against these constants and is nowhere stored as one sequence.
constexpr uint8_t kMarker0 = 'V', kMarker1 = 'o', kMarker2 = 'k', kMarker3 = '!';
constexpr uint8_t kMarker4 = 0x1A, kMarker5 = 0x07, kMarker6 = 0x00;
constexpr int kMarkerSize = 7;

inline bool is_marker(const uint8_t* p) {
    return p[0] == kMarker0 && p[1] == kMarker1 && p[2] == kMarker2 && p[3] == kMarker3 && p[4] == kMarker4 &&
           p[5] == kMarker5 && p[6] == kMarker6;
}

// The marker search window behind a module.
constexpr int kSearchBuffer = 524288;

enum BlockType : uint8_t {
    archive_info = 0x73,
    file_entry = 0x74,
    old_comment = 0x75,
    auth_old = 0x76,
    auth_new = 0x79,
    service = 0x7A,
    end_of_archive = 0x7B,
};

constexpr int kCommonHeaderSize = 7;
constexpr int kArchiveBlockSize = 13;          // without crypt_version
// The first block after the marker and the archive block (counted from the
// marker); headers are encrypted from here on.
constexpr int kFirstBlockOffset = kMarkerSize + kArchiveBlockSize;
static_assert(kFirstBlockOffset == 20);
constexpr int kFileHeaderFixedSize = 32;       // up to the name, without large sizes
constexpr int kFileHeaderLargeSize = 40;       // with the two high size fields

// Archive block flags.
constexpr uint16_t kArcOldComment = 0x0002;
constexpr uint16_t kArcSolid = 0x0008;
constexpr uint16_t kArcNumberedVolumes = 0x0010;
constexpr uint16_t kArcEncryptedBlocks = 0x0080;
constexpr uint16_t kArcHasCryptVersion = 0x0200;
constexpr uint16_t kArcVolume = 0x0001;
constexpr uint16_t kArcFirstVolume = 0x0100;

// File and service block flags.
constexpr uint16_t kFromPrevious = 0x0001;
constexpr uint16_t kToNext = 0x0002;
constexpr uint16_t kEncrypted = 0x0004;
constexpr uint16_t kShortCrc = 0x0008;
constexpr uint16_t kSolid = 0x0010;
constexpr uint16_t kDirectoryMask = 0x00E0;
constexpr uint16_t kLarge = 0x0100;
constexpr uint16_t kUnicodeName = 0x0200;
constexpr uint16_t kHasSalt = 0x0400;
constexpr uint16_t kOldVersion = 0x0800;
constexpr uint16_t kHasTimeExtension = 0x1000;
constexpr uint16_t kHasDataArea = 0x8000;  // other block types: extra_data_size follows

// End block flags.
constexpr uint16_t kEndMoreVolumes = 0x0001;
constexpr uint16_t kEndHasArchiveCrc = 0x0002;
constexpr uint16_t kEndReservedTail = 0x0004;
constexpr uint16_t kEndHasVolumeNumber = 0x0008;

constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodBest = 0x35;  // methods run from stored (0x30) to best (0x35)
constexpr int kMaxNameField = 4095;  // bytes of the name field taken
constexpr unsigned kMaxCryptVersion = kCryptVersionNew;

// Origin systems whose attributes are DOS/Windows attribute bits.
constexpr uint8_t kMaxDosOrigin = 2;
// Entries archived on a POSIX system: the attributes are the file's mode
// (type and permission bits).
constexpr uint8_t kOriginUnix = 3;

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// A full_size_low of 0xFFFFFFFF without `large`: size not determined.
constexpr uint64_t kUndeterminedSize = 0x7FFFFFFF00000000ull;

// Reserved names: entries whose name part begins with this are never extracted.
constexpr const char kReservedPrefix[] = "__vok_";

}  // namespace vok::fmt
