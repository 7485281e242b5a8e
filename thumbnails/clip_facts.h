#pragma once
// What the thumbnail service finds about a clip file.

#include "strip_cache.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <vector>

namespace tolvin {

struct ClipFacts {
    ClipStamp stamp;  // size and modification time when looked at
    QDateTime modified;  // the file's modification time; invalid when the file is gone
    double seconds = 0;  // length by the player's rule; 0 when it cannot be read
    QString error;  // why it cannot be read (seconds 0), Traditional Chinese
    // The indices of the file's video streams, in file order (more than one:
    // the file holds several cameras); empty when it cannot be read.
    std::vector<int> videoStreams;
};

}  // namespace tolvin

Q_DECLARE_METATYPE(tolvin::ClipFacts)
