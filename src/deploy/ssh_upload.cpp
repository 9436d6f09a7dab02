// A file written on the line PC over SFTP.
#include <fcntl.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <memory>
#include <string>

#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_session.hpp"

namespace velmor {
namespace {

// libssh 0.10 waits for the server's answer to each write before the next, so each write carries
// as much as OpenSSH's server takes in one request (256 KiB for the whole message, its header
// included).
constexpr std::size_t kWritePiece = std::size_t{255} * 1024;

struct SftpFree {
  void operator()(sftp_session sftp) const { sftp_free(sftp); }
};

}  // namespace

Status SshConnection::upload(std::string_view contents, std::string_view path) {
  ssh_session session = session_->handle.get();
  // The channel, the "sftp" subsystem and the version exchange.
  std::unique_ptr<sftp_session_struct, SftpFree> sftp(sftp_new(session));
  if (!sftp) return ssh_client_error(session);
  if (sftp_init(sftp.get()) != SSH_OK) return ssh_client_error(session);
  const std::string path_text(path);
  // 0666 is what the server would give a file created without attributes: its umask decides.
  sftp_file file = sftp_open(sftp.get(), path_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (file == nullptr) return ssh_client_error(session).context("creating " + path_text);
  std::size_t written = 0;
  while (written < contents.size()) {
    const std::size_t piece = std::min(kWritePiece, contents.size() - written);
    const ssize_t wrote = sftp_write(file, contents.data() + written, piece);
    if (wrote <= 0) {
      Error failed = ssh_client_error(session).context("writing " + path_text);
      sftp_close(file);
      return failed;
    }
    written += static_cast<std::size_t>(wrote);
  }
  if (sftp_close(file) != SSH_NO_ERROR) return ssh_client_error(session);
  return {};
}

}  // namespace velmor
