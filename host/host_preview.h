#pragma once
// The calls of the host's preview object (ActivationRecord::preview), each one doing nothing
// when the host gave none. They run this instance's callbacks synchronously on the calling
// thread, so only the dialog's own thread may make them.

#include "host/host_records.h"

namespace norvix {

class HostPreview {
 public:
  HostPreview() = default;
  explicit HostPreview(PreviewInterface* preview) : preview_(preview) {}

  bool available() const { return preview_ != nullptr && preview_->table != nullptr; }

  // The host enables `button` when it has a video to show, and disables it otherwise.
  void init_button(WindowHandle button) const {
    if (available()) preview_->table->init_button(preview_, button);
  }
  // Opens the preview window over `parent`, or closes it.
  void toggle(WindowHandle parent) const {
    if (available()) preview_->table->toggle(preview_, parent);
  }
  // The picture changed: the current frame is drawn again with the instance as it is now.
  void redo_frame() const {
    if (available()) preview_->table->redo_frame(preview_);
  }
  // The source changed: the chain is ended and started again, then the frame drawn.
  void redo_system() const {
    if (available()) preview_->table->redo_system(preview_);
  }
  // Before the dialog ends: the window closes and the chain it ran ends.
  void close() const {
    if (available()) preview_->table->close(preview_);
  }

 private:
  PreviewInterface* preview_ = nullptr;
};

}  // namespace norvix
