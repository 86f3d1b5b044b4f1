#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The one TLS trust store of the process. Every HTTPS request the program makes itself (sample
// recordings, speech models, the updater's feed and installer) verifies its server against it:
// the platform's default roots plus every certificate of cacert.pem, the Mozilla CA list shipped
// beside the executable. The list is added to the platform's roots, never put in their place, so
// roots an organisation installed on the machine keep working.
//
//     const std::shared_ptr<const TlsContext> tls = ssl_context();   // built on first use
//     SSL_CTX_set1_cert_store(ssl_ctx, tls->store());                // shared, never changed
typedef struct x509_store_st X509_STORE;  // OpenSSL's, declared as OpenSSL does

namespace tarkel::foundation {

/// The shipped CA list's file name, beside the executable.
inline constexpr const char* CA_BUNDLE_NAME = "cacert.pem";

/// An immutable certificate store; any number of connections on any threads use it at once.
class TlsContext {
public:
    /// The platform's default roots plus the certificates of `program_dir`/cacert.pem. No program
    /// folder (a development run) writes "certifi not installed -- HTTPS relies on the platform's
    /// CA roots alone (N loaded)" on standard error; a missing or unreadable bundle, or one that
    /// is no PEM list, writes "could not load certifi CA bundle (<why>) -- HTTPS relies on the
    /// platform's CA roots alone" and keeps the platform's roots. `extra_bundle`, when given (a
    /// context made for one request), joins them and must load; such a build writes nothing.
    /// Throws tarkel::Error when no store can be made or `extra_bundle` does not load.
    [[nodiscard]] static std::shared_ptr<const TlsContext> build(
        const std::optional<std::filesystem::path>& program_dir,
        const std::optional<std::filesystem::path>& extra_bundle = std::nullopt);
    /// Only the certificates of `bundle` (a test's own CA). Throws tarkel::Error when it does not load.
    [[nodiscard]] static std::shared_ptr<const TlsContext> from_bundle(const std::filesystem::path& bundle);

    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    /// The store, owned by this object; share it (SSL_CTX_set1_cert_store), never change it.
    [[nodiscard]] X509_STORE* store() const noexcept { return store_; }
    /// The certificates marked as certificate authorities among those loaded into the store.
    [[nodiscard]] int root_count() const;

private:
    explicit TlsContext(X509_STORE* store) noexcept : store_(store) {}
    X509_STORE* store_;
};

/// A context built on first use and kept: concurrent first callers wait for one build; a build
/// that throws stores nothing, so the next call builds again.
class LazyTlsContext {
public:
    using Builder = std::function<std::shared_ptr<const TlsContext>()>;
    explicit LazyTlsContext(Builder build) : build_(std::move(build)) {}
    [[nodiscard]] std::shared_ptr<const TlsContext> get();

private:
    Builder build_;
    std::mutex mutex_;  // guards context_ and serialises the build
    std::shared_ptr<const TlsContext> context_;
};

/// The process's context: TlsContext::build(bundle_dir()), made at the first call on whatever
/// thread makes it, the same object for every later call. Throws what the build throws.
[[nodiscard]] std::shared_ptr<const TlsContext> ssl_context();

}  // namespace tarkel::foundation
