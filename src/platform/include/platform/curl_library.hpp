// libcurl, the HTTP client a support report is sent with, as this program reaches it. On Linux it
// is opened when first asked for rather than linked: the program then starts without loading it
// and the libraries it needs, and a program linked with its libraries built in does not need a
// static libcurl (which would need static builds of all of those too); the library keeps its own
// copy of OpenSSL's functions, as the program exports none of its own. The Windows build links
// a static libcurl, and its functions are those linked in.
#pragma once

#include <string>

namespace velmor::platform {

// Opens libcurl on the first call: empty when it can be used, else why not (the loader's words,
// or "libcurl.so.4 could not be loaded").
const std::string& curl_library_problem();

// The address of the libcurl function `name` ("curl_easy_init"); null when the library has no
// such function or could not be opened. On Windows only the functions the support report calls
// are found.
void* curl_library_function(const char* name);

// The CURLOPT_SSL_OPTIONS bits a certificate check needs here: on Windows CURLSSLOPT_NATIVE_CA,
// since the libcurl built with OpenSSL there has no certificate bundle and checks against the
// system's store only when told; 0 elsewhere, where libcurl finds the system's bundle itself.
long curl_ssl_options();

}  // namespace velmor::platform
