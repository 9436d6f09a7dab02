// The Windows counterpart of permission bits that give group and others nothing: a security
// descriptor whose protected access list lets in this process's user alone, for the Windows
// bodies of the platform libraries to create files and folders with. Elsewhere it is empty.
#pragma once

#ifdef _WIN32

#include <filesystem>
#include <vector>

#include "os/private_access.hpp"
#include "os/windows_api.hpp"

namespace velmor::os {

// What this process's access token says of one kind (TokenUser, TokenOwner); empty when it cannot
// be read.
std::vector<unsigned char> token_information(TOKEN_INFORMATION_CLASS kind);

// This process's user as its token names it, held in `user` (from token_information(TokenUser));
// null when the token could not be read.
PSID token_user_sid(const std::vector<unsigned char>& user);

// Whether two security identifiers are the same account; false when either is null.
bool same_sid(PSID a, PSID b);

// A security descriptor owned by this process's user with a protected access list (one that
// takes nothing from the folder above) granting that user full access, the system account (which
// the system's services run as) read access, and nobody else. For a folder the entries are
// inherited by the files and folders made in it.
class OwnerOnlyAccess {
 public:
  enum class Kind { file, folder };
  explicit OwnerOnlyAccess(Kind kind);
  OwnerOnlyAccess(const OwnerOnlyAccess&) = delete;
  OwnerOnlyAccess& operator=(const OwnerOnlyAccess&) = delete;
  ~OwnerOnlyAccess();

  // The attributes to create with (not inheritable by child programs); null when the descriptor
  // could not be made, and error() then says why.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ == nullptr ? nullptr : &attributes_; }
  // The access list alone, to narrow an existing file with; null as attributes() is.
  PACL access_list() const;
  // The errno-style reason the descriptor could not be made; 0 when it was.
  int error() const { return error_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
  int error_ = 0;
};

// Replaces the access list of the file or folder open under `handle`, or named by `path`, by the
// owner-only one: 0 or the errno-style number of the refusal. The handle needs WRITE_DAC.
int make_owner_only(HANDLE handle, OwnerOnlyAccess::Kind kind);
int make_owner_only(const std::filesystem::path& path, OwnerOnlyAccess::Kind kind);

// open_to_others of the file open under `handle`, which needs READ_CONTROL.
OthersAccess open_to_others(HANDLE handle);

}  // namespace velmor::os

#endif
