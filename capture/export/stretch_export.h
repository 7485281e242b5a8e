#pragma once
// The two kinds of stretch export behind exportStretch().

#include "export_work.h"

#include "engine_public.h"

namespace tolvin {

// Stream copy into the muxer `formatName` ("matroska" or "avi").
WorkResult copyStretch(const ExportRequest& request, const char* formatName, const WorkControl& control);

// H.264 + AAC in MP4 with the recording time burned in.
WorkResult burnStretch(const ExportRequest& request, const WorkControl& control);

}  // namespace tolvin
