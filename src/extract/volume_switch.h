// Volume switching: when a split entry's data area or a volume ends, the next
// volume file is named, looked for (asking the user when it is missing),
// opened and checked, and the reader (and the pipe, for a switch in the middle
// of a read) is placed on the continuation.
#pragma once
#include "extract/data_pipe.h"

namespace vok {

class VolumeSwitch final : public VolumeSwitcher {
public:
    // With a pipe: the switch inside a read; without: the driver's switch at
    // an end block or at the end of a volume. False when no next volume was
    // opened; the reader is then back where it was on the previous volume.
    bool next_volume(ArchiveReader& reader, DataPipe* pipe) override;
    // What the block read after the switch returned (0: no block there).
    int last_read() const { return last_read_; }

private:
    // Opens `name` as the reader's file unless it is the volume just closed:
    // a volume never continues in itself.
    static bool open_other(ArchiveReader& reader, const char* name, const char* previous);

    int last_read_ = 0;
};

}  // namespace vok
