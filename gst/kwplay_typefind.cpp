// SPDX-License-Identifier: MIT
// Recognises module files by the engine's head check: version tag, step count,
// instrument records and step list, and the sizes they call for against the
// stream's length when upstream knows it. Ranked above the typefinders that
// look for leading magic bytes, since a module's song name may begin with
// theirs ("fLaC", "ID3", "OggS"…); it claims only what the check accepts.
#include "kwplay/module_extent.h"

#include "kwplay_dec.h"

namespace {

void FindModule(GstTypeFind* find, gpointer) {
  const guint64 length = gst_type_find_get_length(find);
  size_t fileLength = length > G_MAXSIZE ? 0 : static_cast<size_t>(length);
  size_t want = 32;
  const guint8* head = nullptr;
  ModuleHeadCheck check;
  // Each round peeks what the last one said decides; a step list runs to about 1 MiB at most.
  for (;;) {
    const guint8* more = gst_type_find_peek(find, 0, static_cast<guint>(want));
    if (!more) break;
    head = more;
    check = CheckModuleHead(head, want, fileLength);
    if (check.verdict != HeadVerdict::kNeedMore) break;
    want = check.needed;
  }
  if (!head) return;
  const bool headRead = want > 512 || check.verdict == HeadVerdict::kModule;
  const bool whole = check.verdict == HeadVerdict::kModule && (fileLength == 0 || fileLength >= check.extent.expected);
  if (whole && check.inRange) {
    gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, KWPLAY_MODULE_CAPS);
  } else if (check.verdict == HeadVerdict::kModule ||
             (check.verdict == HeadVerdict::kNeedMore && headRead && check.inRange)) {
    // A module cut in its sound data, one outside the usual ranges, or a step
    // list longer than upstream lets us see: likely, so that real magic wins.
    gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_LIKELY, KWPLAY_MODULE_CAPS);
  }
}

}  // namespace

gboolean gst_kwplay_typefind_register(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(KWPLAY_MODULE_CAPS);
  // Above GStreamer's own typefinders (the highest, ID3v2's, is PRIMARY + 103):
  // the first to claim with the maximum wins.
  gboolean done = gst_type_find_register(plugin, "kwplay-module", GST_RANK_PRIMARY + 110, FindModule, "kwm", caps,
                                         nullptr, nullptr);
  gst_caps_unref(caps);
  return done;
}
