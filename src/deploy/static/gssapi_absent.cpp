// The program signs in to line PCs with keys or a password only, never with Kerberos. libssh's
// archive still refers to the GSSAPI functions of its Kerberos sign-in, and Debian ships that
// library shared only, so the program linked whole carries these stand-ins instead: each reports
// a failure, and none is reached, since nothing asks libssh for a GSSAPI sign-in.
#include <cstdint>

namespace {

// GSS_S_FAILURE: the routine failed for a reason the minor status would give.
constexpr std::uint32_t kFailure = 13U << 16U;

std::uint32_t failed(std::uint32_t* minor_status) {
  if (minor_status != nullptr) *minor_status = 0;
  return kFailure;
}

}  // namespace

extern "C" {

// The two name types libssh reads as object identifiers; none is known here.
void* GSS_C_NT_HOSTBASED_SERVICE = nullptr;  // NOLINT: the C library's own names
void* GSS_C_NT_USER_NAME = nullptr;          // NOLINT

#define VELMOR_GSS_ABSENT(name)                     \
  std::uint32_t name(std::uint32_t* minor_status) { \
    return failed(minor_status);                    \
  }

VELMOR_GSS_ABSENT(gss_accept_sec_context)
VELMOR_GSS_ABSENT(gss_acquire_cred)
VELMOR_GSS_ABSENT(gss_add_oid_set_member)
VELMOR_GSS_ABSENT(gss_create_empty_oid_set)
VELMOR_GSS_ABSENT(gss_display_name)
VELMOR_GSS_ABSENT(gss_display_status)
VELMOR_GSS_ABSENT(gss_get_mic)
VELMOR_GSS_ABSENT(gss_import_name)
VELMOR_GSS_ABSENT(gss_indicate_mechs)
VELMOR_GSS_ABSENT(gss_init_sec_context)
VELMOR_GSS_ABSENT(gss_inquire_cred)
VELMOR_GSS_ABSENT(gss_inquire_cred_by_mech)
VELMOR_GSS_ABSENT(gss_release_buffer)
VELMOR_GSS_ABSENT(gss_release_cred)
VELMOR_GSS_ABSENT(gss_release_name)
VELMOR_GSS_ABSENT(gss_release_oid_set)
VELMOR_GSS_ABSENT(gss_test_oid_set_member)
VELMOR_GSS_ABSENT(gss_verify_mic)

#undef VELMOR_GSS_ABSENT
}
