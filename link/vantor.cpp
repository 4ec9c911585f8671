#include "link/vantor.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/mailbox.h"
#include "platform/transport.h"

// One process-wide link to the panel. The firmware has one thread; the lock
// only keeps frames whole should a second thread ever call in.
namespace {

std::mutex link_lock;
int panel_fd = -1;                            // the "window handle": -1 none
platform::touch_mailbox* panel_mailbox = nullptr;
bool panel_broken = false;                    // the panel went away after we found it
uint32_t polls_since_check = 0;

// Touch polls look at the socket only this often: a poll must stay far
// cheaper than a round trip.
constexpr uint32_t polls_per_liveness_check = 4096;

void drop_link() {
  if (panel_mailbox != nullptr) platform::mailbox_unmap(panel_mailbox);
  if (panel_fd >= 0) close(panel_fd);
  panel_mailbox = nullptr;
  panel_fd = -1;
  panel_broken = false;
  polls_since_check = 0;
}

// A panel request or copy-data message. The lock is held.
int send_message(uint32_t message, uint32_t param, const void* data, uint32_t size) {
  if (panel_broken) return 0;
  if (platform::peer_gone(panel_fd)) {
    panel_broken = true;
    return 0;
  }
  int32_t result = 0;
  if (platform::panel_exchange(panel_fd, message, param, data, size, &result) != 1) {
    panel_broken = true;
    return 0;
  }
  return result;
}

int send_copy_data(uint32_t code, const void* data, int size) {
  std::lock_guard<std::mutex> hold(link_lock);
  if (panel_fd < 0) return -1;
  if (data == nullptr || size <= 0) return -2;
  // The panel closes a connection that sends more than it accepts; refuse
  // such a message here instead of losing the link over it.
  if (static_cast<uint32_t>(size) > platform::payload_limit(platform::msg_copydata, code)) return 0;
  return send_message(platform::msg_copydata, code, data, static_cast<uint32_t>(size));
}

}  // namespace

extern "C" {

int Init4Win() {
  std::lock_guard<std::mutex> hold(link_lock);
  drop_link();
  int fd = -1;
  platform::touch_mailbox* mailbox = nullptr;
  // The panel that started us said where it listens: that one and no other,
  // so that firmware and panel pairs on one desktop never cross.
  const char* own_panel = std::getenv(platform::panel_socket_env);
  const bool found = own_panel != nullptr && own_panel[0] != '\0'
                         ? platform::panel_connect_path(own_panel, platform::panel_title, &fd, &mailbox)
                         : platform::panel_connect(platform::panel_title, &fd, &mailbox);
  if (!found) return -1;
  panel_fd = fd;
  panel_mailbox = mailbox;
  return 0;
}

int CheckInput() {
  std::lock_guard<std::mutex> hold(link_lock);
  if (panel_fd < 0) return -1;
  if (panel_broken) return 0;
  if (++polls_since_check >= polls_per_liveness_check) {
    polls_since_check = 0;
    if (platform::peer_gone(panel_fd)) {
      panel_broken = true;
      return 0;
    }
  }
  return static_cast<int>(platform::mailbox_take(panel_mailbox));
}

int SimpleBeep() {
  std::lock_guard<std::mutex> hold(link_lock);
  if (panel_fd < 0) return -1;
  return send_message(platform::msg_panel_request, platform::panel_request_beep, nullptr, 0);
}

int BW_DisplayImage(const void* data, int size) { return send_copy_data(platform::copydata_palette, data, size); }

int Clr256_DisplayImage(const void* data, int size) { return send_copy_data(platform::copydata_image, data, size); }

}
