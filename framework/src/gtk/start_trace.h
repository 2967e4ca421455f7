#pragma once
// Start-up marks for benchmarks, only when FW_TRACE_START is set: each mark is written once
// to the standard output as "fw-trace <name>_ms <ms since the process started>". When the
// variable holds a CSS selector, the moment the page first holds a matching element is
// marked as "present", and the page's DOMContentLoaded as "dom_content_loaded".
#include <webkit2/webkit2.h>

#include <string>

namespace framework::gtkimpl::trace {
bool enabled();
void mark(const char* name);
// Registers the page's "present" report on a content manager (nothing without a selector).
void attach(WebKitUserContentManager* ucm);
void detach(WebKitUserContentManager* ucm);
// The document-start script that reports "present"; empty without a selector.
std::string presence_script();
} // namespace framework::gtkimpl::trace
