// The CUPS library, loaded when a command first talks to a print server: a
// listing into a PDF file does not pay for mapping it and the two dozen
// libraries it brings (Kerberos, GnuTLS, Avahi, D-Bus, systemd). Each function
// of the library this program calls is defined here under its own name, so
// the callers include <cups/cups.h> as ever; the first call loads
// libcups.so.2 and looks the function up once. (The build links with
// --as-needed: a function called elsewhere and not forwarded here still links,
// against the library itself.)

#include <cups/cups.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/errors.h"

namespace {

// Gives the handle that the lookups in Function search. The handle is never closed, because the
// function pointers kept by the forwarders below must stay valid until the program ends.
void* Library() {
  // The static makes this run once, also when two threads make their first calls together. A null
  // result is kept like a good one: after a failed load, later calls throw again without another
  // dlopen, so installing the library takes effect at the next start.
  static void* const library = [] {
    // The program's own copy when something linked it already (the print dialog's).
    void* so = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    return so;
  }();
  // Tested outside the initializer on purpose: a throw inside it would leave the static unset, and
  // the load would be tried again on the next call.
  if (!library)
    throw qpl::EInOutError("The CUPS library (libcups.so.2 of libcups2) is not installed");
  return library;
}

// Finds a function by name in the loaded library and gives it the pointer type F. Throws
// EInOutError when the library cannot be loaded or lacks the name, so a function missing from an
// installed libcups is an error when it is first called, not when the program starts.
template <typename F>
F Function(const char* name) {
  // The search is tied to the library's handle. A search of the whole program could find the
  // forwarder of the same name below, which would then call itself without end.
  void* f = ::dlsym(Library(), name);
  if (!f) throw qpl::EInOutError(std::string("The CUPS library has no ") + name);
  // Nothing checks the type at run time: dlsym knows names, not signatures. F comes from the
  // declaration in cups.h through decltype, so the header built against has to agree with the
  // library loaded.
  return reinterpret_cast<F>(f);
}

}  // namespace

// F(name): the library's function of that name, looked up on the first call.
#define QPL_CUPS(name)                                      \
  static const auto f = Function<decltype(&::name)>(#name); \
  return f

extern "C" {

// The pattern of the forwarders: the macro leaves off at "return f", and the argument list written
// after it completes the call. Here that makes f a pointer to the library's cupsAddOption, then
// "return f(name, value, num_options, options);". Being two statements, the macro needs a function
// body of its own. If the lookup throws, f stays unset and the next call looks again.
int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
  QPL_CUPS(cupsAddOption)(name, value, num_options, options);
}

// Despite C linkage, a forwarder can throw EInOutError on its first call, before the library has
// run at all. Callers have to expect that besides the status CUPS returns.
ipp_status_t cupsCancelJob2(http_t* http, const char* name, int job_id, int purge) {
  QPL_CUPS(cupsCancelJob2)(http, name, job_id, purge);
}

int cupsCheckDestSupported(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* option,
                           const char* value) {
  QPL_CUPS(cupsCheckDestSupported)(http, dest, info, option, value);
}

cups_dinfo_t* cupsCopyDestInfo(http_t* http, cups_dest_t* dest) {
  QPL_CUPS(cupsCopyDestInfo)(http, dest);
}

// The library frees the request here, whatever the result, while cupsSendRequest below leaves it
// with the caller to delete.
ipp_t* cupsDoRequest(http_t* http, ipp_t* request, const char* resource) {
  QPL_CUPS(cupsDoRequest)(http, request, resource);
}

// For a function returning void the macro's "return f(...)" is still valid C++, since the returned
// expression is void too.
void cupsEncodeOptions2(ipp_t* ipp, int num_options, cups_option_t* options, ipp_tag_t group_tag) {
  QPL_CUPS(cupsEncodeOptions2)(ipp, num_options, options, group_tag);
}

http_encryption_t cupsEncryption(void) { QPL_CUPS(cupsEncryption)(); }

ipp_attribute_t* cupsFindDestDefault(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo,
                                     const char* option) {
  QPL_CUPS(cupsFindDestDefault)(http, dest, dinfo, option);
}

// No argument is looked at before forwarding, so a null pointer also goes through the lookup, and
// would load the library if this were the first call.
void cupsFreeDestInfo(cups_dinfo_t* dinfo) { QPL_CUPS(cupsFreeDestInfo)(dinfo); }

void cupsFreeDests(int num_dests, cups_dest_t* dests) { QPL_CUPS(cupsFreeDests)(num_dests, dests); }

void cupsFreeOptions(int num_options, cups_option_t* options) {
  QPL_CUPS(cupsFreeOptions)(num_options, options);
}

int cupsGetDestMediaByName(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, const char* media,
                           unsigned flags, cups_size_t* size) {
  QPL_CUPS(cupsGetDestMediaByName)(http, dest, dinfo, media, flags, size);
}

cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance) {
  QPL_CUPS(cupsGetNamedDest)(http, name, instance);
}

const char* cupsGetOption(const char* name, int num_options, cups_option_t* options) {
  QPL_CUPS(cupsGetOption)(name, num_options, options);
}

ipp_t* cupsGetResponse(http_t* http, const char* resource) {
  QPL_CUPS(cupsGetResponse)(http, resource);
}

// The library keeps the last error for each thread, so this has to be asked on the thread whose
// request failed, before another request replaces it.
ipp_status_t cupsLastError(void) { QPL_CUPS(cupsLastError)(); }

const char* cupsLastErrorString(void) { QPL_CUPS(cupsLastErrorString)(); }

http_status_t cupsSendRequest(http_t* http, ipp_t* request, const char* resource, size_t length) {
  QPL_CUPS(cupsSendRequest)(http, request, resource, length);
}

const char* cupsServer(void) { QPL_CUPS(cupsServer)(); }

void cupsSetEncryption(http_encryption_t e) { QPL_CUPS(cupsSetEncryption)(e); }

// The setting lives in the library, not here. It reaches later calls because the forwarders share
// one handle, and so one copy of that state.
void cupsSetServer(const char* server) { QPL_CUPS(cupsSetServer)(server); }

void cupsSetUser(const char* user) { QPL_CUPS(cupsSetUser)(user); }

const char* cupsUser(void) { QPL_CUPS(cupsUser)(); }

http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  QPL_CUPS(cupsWriteRequestData)(http, buffer, length);
}

http_uri_status_t httpAssembleURI(http_uri_coding_t encoding, char* uri, int urilen,
                                  const char* scheme, const char* username, const char* host,
                                  int port, const char* resource) {
  QPL_CUPS(httpAssembleURI)(encoding, uri, urilen, scheme, username, host, port, resource);
}

// The library's own formats the resource as here, into a buffer of this size.
http_uri_status_t httpAssembleURIf(http_uri_coding_t encoding, char* uri, int urilen,
                                   const char* scheme, const char* username, const char* host,
                                   int port, const char* resourcef, ...) {
  char resource[1024];
  std::va_list ap;
  va_start(ap, resourcef);
  const int bytes = std::vsnprintf(resource, sizeof resource, resourcef, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text needs, without its final zero: 1023 fits, 1024
  // would be cut short and is refused. A negative result is a formatting error and is refused the
  // same way.
  if (bytes < 0 || static_cast<std::size_t>(bytes) >= sizeof resource) {
    // The caller gets an empty string instead of whatever the buffer held, provided there is room
    // for the final zero. This path returns without loading the library.
    if (uri && urilen > 0) *uri = '\0';
    return HTTP_URI_STATUS_OVERFLOW;
  }
  // The formatted text goes in as a plain argument, so a percent sign in it is not taken as a
  // format again.
  return httpAssembleURI(encoding, uri, urilen, scheme, username, host, port, resource);
}

void httpClose(http_t* http) { QPL_CUPS(httpClose)(http); }

http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family,
                     http_encryption_t encryption, int blocking, int msec, int* cancel) {
  QPL_CUPS(httpConnect2)(host, port, addrlist, family, encryption, blocking, msec, cancel);
}

int httpError(http_t* http) { QPL_CUPS(httpError)(http); }

// The callback is handed over as it is, and the library keeps it with user_data for this
// connection: both must stay valid as long as the connection may use them.
void httpSetTimeout(http_t* http, double timeout, http_timeout_cb_t cb, void* user_data) {
  QPL_CUPS(httpSetTimeout)(http, timeout, cb, user_data);
}

const char* httpStatus(http_status_t status) { QPL_CUPS(httpStatus)(status); }

ipp_attribute_t* ippAddString(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name,
                              const char* language, const char* value) {
  QPL_CUPS(ippAddString)(ipp, group, value_tag, name, language, value);
}

ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name,
                               int num_values, const char* language, const char* const* values) {
  QPL_CUPS(ippAddStrings)(ipp, group, value_tag, name, num_values, language, values);
}

// Attributes found with ippFindAttribute belong to their message, so pointers to them are dead
// after this.
void ippDelete(ipp_t* ipp) { QPL_CUPS(ippDelete)(ipp); }

const char* ippErrorString(ipp_status_t error) { QPL_CUPS(ippErrorString)(error); }

ipp_attribute_t* ippFindAttribute(ipp_t* ipp, const char* name, ipp_tag_t value_tag) {
  QPL_CUPS(ippFindAttribute)(ipp, name, value_tag);
}

int ippGetBoolean(ipp_attribute_t* attr, int element) { QPL_CUPS(ippGetBoolean)(attr, element); }

int ippGetInteger(ipp_attribute_t* attr, int element) { QPL_CUPS(ippGetInteger)(attr, element); }

const char* ippGetString(ipp_attribute_t* attr, int element, const char** language) {
  QPL_CUPS(ippGetString)(attr, element, language);
}

ipp_t* ippNewRequest(ipp_op_t op) { QPL_CUPS(ippNewRequest)(op); }

int ippPort(void) { QPL_CUPS(ippPort)(); }

void ippSetPort(int p) { QPL_CUPS(ippSetPort)(p); }

// The bounded exchanges of cups_server.cpp: the request posted and its answer
// read by this program, the password asked of libcups' own configuration only.

int cupsAddDest(const char* name, const char* instance, int num_dests, cups_dest_t** dests) {
  QPL_CUPS(cupsAddDest)(name, instance, num_dests, dests);
}

int cupsDoAuthentication(http_t* http, const char* method, const char* resource) {
  QPL_CUPS(cupsDoAuthentication)(http, method, resource);
}

int cupsParseOptions(const char* arg, int num_options, cups_option_t** options) {
  QPL_CUPS(cupsParseOptions)(arg, num_options, options);
}

// The library stores the callback and user_data and calls them later, during authentication, so
// user_data has to outlive this call.
void cupsSetPasswordCB2(cups_password_cb2_t cb, void* user_data) {
  QPL_CUPS(cupsSetPasswordCB2)(cb, user_data);
}

void httpClearFields(http_t* http) { QPL_CUPS(httpClearFields)(http); }

int httpFlushWrite(http_t* http) { QPL_CUPS(httpFlushWrite)(http); }

char* httpGetAuthString(http_t* http) { QPL_CUPS(httpGetAuthString)(http); }

int httpGetFd(http_t* http) { QPL_CUPS(httpGetFd)(http); }

const char* httpGetField(http_t* http, http_field_t field) { QPL_CUPS(httpGetField)(http, field); }

const char* httpGetHostname(http_t* http, char* s, int slen) {
  QPL_CUPS(httpGetHostname)(http, s, slen);
}

off_t httpGetLength2(http_t* http) { QPL_CUPS(httpGetLength2)(http); }

int httpPost(http_t* http, const char* uri) { QPL_CUPS(httpPost)(http, uri); }

ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
  QPL_CUPS(httpRead2)(http, buffer, length);
}

int httpReconnect2(http_t* http, int msec, int* cancel) {
  QPL_CUPS(httpReconnect2)(http, msec, cancel);
}

http_uri_status_t httpSeparateURI(http_uri_coding_t decoding, const char* uri, char* scheme,
                                  int schemelen, char* username, int usernamelen, char* host,
                                  int hostlen, int* port, char* resource, int resourcelen) {
  // The arguments stand on the next lines, but they still belong to the "return f" that ends the
  // macro. Each text buffer is followed by its own size, and swapping two of the sizes would still
  // compile.
  QPL_CUPS(httpSeparateURI)
  (decoding, uri, scheme, schemelen, username, usernamelen, host, hostlen, port, resource,
   resourcelen);
}

void httpSetField(http_t* http, http_field_t field, const char* value) {
  QPL_CUPS(httpSetField)(http, field, value);
}

void httpSetLength(http_t* http, size_t length) { QPL_CUPS(httpSetLength)(http, length); }

http_status_t httpUpdate(http_t* http) { QPL_CUPS(httpUpdate)(http); }

ssize_t httpWrite2(http_t* http, const char* buffer, size_t length) {
  QPL_CUPS(httpWrite2)(http, buffer, length);
}

ipp_attribute_t* ippAddInteger(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name,
                               int value) {
  QPL_CUPS(ippAddInteger)(ipp, group, value_tag, name, value);
}

ipp_status_t ippGetStatusCode(ipp_t* ipp) { QPL_CUPS(ippGetStatusCode)(ipp); }

ipp_t* ippNew(void) { QPL_CUPS(ippNew)(); }

// cb is called from inside the library while this call runs, with src handed to it untouched. C
// frames lie between cb and the caller, so cb should report failure by its return value and not by
// an exception.
ipp_state_t ippReadIO(void* src, ipp_iocb_t cb, int blocking, ipp_t* parent, ipp_t* ipp) {
  QPL_CUPS(ippReadIO)(src, cb, blocking, parent, ipp);
}

int ippSetState(ipp_t* ipp, ipp_state_t state) { QPL_CUPS(ippSetState)(ipp, state); }

ipp_state_t ippWriteIO(void* dst, ipp_iocb_t cb, int blocking, ipp_t* parent, ipp_t* ipp) {
  QPL_CUPS(ippWriteIO)(dst, cb, blocking, parent, ipp);
}

}  // extern "C"
