/*
 * Fills OpenSSL certificate stores from the platform's default paths and from bundle files, and
 * hands them out as shared const contexts. load_bundle returns a reason instead of throwing, so
 * each caller decides whether a failure is a warning or an error. The process-wide context goes
 * through LazyTlsContext, which runs the build under its mutex.
 */
#include "foundation/ca_certs.h"

#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/runtime_paths.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tarkel::foundation {
namespace {

std::string openssl_reason() {
    const unsigned long code = ERR_peek_last_error();
    // The reason text is a static string of the library, so it outlives the clearing of the queue
    // below.
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "unknown TLS library error";
}

// Loads every certificate of `bundle` into `store`; the reason it could not, else none.
std::optional<std::string> load_bundle(X509_STORE* store, const std::filesystem::path& bundle) {
    // OpenSSL reports an absent file as a bare "system lib"; the file system says it better.
    if (!std::ifstream(bundle)) return std::string(std::strerror(errno)) + ": '" + bundle.string() + "'";
    // Errors left in this thread's queue by earlier work must not be reported as the reason for
    // this load.
    ERR_clear_error();
    if (X509_STORE_load_file(store, bundle.c_str()) != 1) return openssl_reason();
    return std::nullopt;
}

void warn(const std::string& line) { write_err(line + "\n"); }

}  // namespace

TlsContext::~TlsContext() { X509_STORE_free(store_); }

int TlsContext::root_count() const {
    int count = 0;
    // The object stack is the store's own, not a copy, and a verification on another thread may
    // add to it, so the lock is held for the whole walk.
    X509_STORE_lock(store_);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store_);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        // The store may also hold revocation lists, for which this gives null.
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (certificate && X509_check_ca(certificate) > 0) ++count;
    }
    X509_STORE_unlock(store_);
    return count;
}

std::shared_ptr<const TlsContext> TlsContext::build(const std::optional<std::filesystem::path>& program_dir,
                                                    const std::optional<std::filesystem::path>& extra_bundle) {
    X509_STORE* store = X509_STORE_new();
    if (!store) throw Error("cannot create a TLS certificate store: " + openssl_reason());
    // The context owns the store from here on, so a throw below frees it.
    std::shared_ptr<TlsContext> context(new TlsContext(store));
    // The platform's roots (a missing default file is no failure: it simply adds none).
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
    if (!program_dir) {
        if (!extra_bundle)
            warn("certifi not installed -- HTTPS relies on the platform's CA roots alone (" +
                 std::to_string(context->root_count()) + " loaded)");
    } else if (const auto failure = load_bundle(store, *program_dir / CA_BUNDLE_NAME); failure && !extra_bundle) {
        warn("could not load certifi CA bundle (" + *failure + ") -- HTTPS relies on the platform's CA roots alone");
    }
    // Loaded last and strictly: a failure throws, and the half-filled store goes with the context.
    if (extra_bundle)
        if (const auto failure = load_bundle(store, *extra_bundle))
            throw Error("could not load the certificate authorities of " + extra_bundle->string() + ": " + *failure);
    return context;
}

std::shared_ptr<const TlsContext> TlsContext::from_bundle(const std::filesystem::path& bundle) {
    X509_STORE* store = X509_STORE_new();
    if (!store) throw Error("cannot create a TLS certificate store: " + openssl_reason());
    std::shared_ptr<TlsContext> context(new TlsContext(store));
    if (const auto failure = load_bundle(store, bundle))
        throw Error("could not load the certificate authorities of " + bundle.string() + ": " + *failure);
    return context;
}

std::shared_ptr<const TlsContext> LazyTlsContext::get() {
    std::lock_guard lock(mutex_);
    // The builder runs with the mutex held, so it must not call get() on this same object.
    if (!context_) context_ = build_();
    return context_;
}

std::shared_ptr<const TlsContext> ssl_context() {
    // Constructing the static loads nothing; the bundle is read when get() first runs the lambda.
    static LazyTlsContext process([] { return TlsContext::build(bundle_dir()); });
    return process.get();
}

}  // namespace tarkel::foundation
