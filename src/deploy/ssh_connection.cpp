#include "deploy/ssh_connection.hpp"

#include <utility>

#include "deploy/ssh_session.hpp"

namespace velmor {

SshConnection::SshConnection(std::unique_ptr<Session> session) : session_(std::move(session)) {}

// The interface has no state of its own to move; only the session changes hands.
SshConnection::SshConnection(SshConnection&& other) noexcept
    : RemoteMachine(), session_(std::move(other.session_)) {}

SshConnection& SshConnection::operator=(SshConnection&& other) noexcept {
  if (this != &other) {
    end();
    session_ = std::move(other.session_);
  }
  return *this;
}

SshConnection::~SshConnection() {
  end();
}

// libssh's disconnect sends SSH_MSG_DISCONNECT with reason 11 (by application); its wording of
// the description is its own. The password is wiped as the session goes.
void SshConnection::end() noexcept {
  if (session_ && session_->handle) ssh_disconnect(session_->handle.get());
  session_.reset();
}

const std::string& SshConnection::host_key_fingerprint() const {
  return session_->fingerprint;
}

const std::optional<SecretText>& SshConnection::password() const {
  return session_->password;
}

}  // namespace velmor
