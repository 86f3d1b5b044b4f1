#pragma once
#include "foundation/tests/test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

// A loopback HTTPS server for download tests: /usr/bin/python3's http.server behind TLS with a
// certificate made for 127.0.0.1 by `openssl req`, serving the files of a folder of its own. Besides
// plain files it answers "/cut/<file>" with the whole length announced and half the bytes sent,
// "/to-http/<file>" with a redirect to a plain-http address, "/to/<path>" with a redirect to
// "/<path>" on the same server, "/agent" with the request's User-Agent as its body,
// "/status/<code>" with that status and its usual reason, and "/stall" with nothing for 30 s.
// Listens on 127.0.0.1 only; the
// process is ended (by its id) with the object. Construction throws when python3 or openssl is
// missing; tests skip then.
namespace tarkel::testing {

class HttpsTestServer {
public:
    HttpsTestServer() {
        const auto cert = dir_ / "cert.pem";
        const auto key = dir_ / "key.pem";
        const std::string make_cert =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
        if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        std::filesystem::create_directories(root());
        const auto script = dir_.write("serve.py", R"(import http.server, os, ssl, sys, time
root, cert, key, port_file = sys.argv[1:5]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def log_message(self, *args):
        pass
    def do_GET(self):
        if self.path.startswith("/cut/"):
            with open(os.path.join(root, self.path[5:]), "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if self.path.startswith("/to/"):
            self.send_response(302)
            self.send_header("Location", "/" + self.path[4:])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/agent":
            data = self.headers.get("User-Agent", "").encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if self.path.startswith("/status/"):
            self.send_error(int(self.path[8:]))
            return
        if self.path == "/stall":
            time.sleep(30)
            return
        if self.path.startswith("/to-http/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (server.server_address[1], self.path[9:]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)");
        const auto port_file = dir_ / "port";
        std::vector<std::string> words = {"/usr/bin/python3", script.string(), root().string(), cert.string(), key.string(),
                                          port_file.string()};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start /usr/bin/python3");
        if (!eventually([&] { return std::filesystem::exists(port_file); }, std::chrono::seconds(20)))
            throw std::runtime_error("the test server did not start");
        std::ifstream(port_file) >> port_;
        ca_file_ = cert;
    }
    ~HttpsTestServer() { stop(); }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    /// Ends the server; later requests find nothing listening.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    /// The folder whose files the server serves.
    [[nodiscard]] std::filesystem::path root() const { return dir_.path() / "www"; }
    /// "https://127.0.0.1:<port>".
    [[nodiscard]] std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    /// The server's certificate, to trust it.
    [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path ca_file_;
};

}  // namespace tarkel::testing
