#pragma once
#include "foundation/tests/test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTPS server for download tests: /usr/bin/python3's http.server behind TLS with a
// certificate made for 127.0.0.1 by `openssl req`, serving the files of a folder of its own. The
// path chooses how it answers a GET or a HEAD (a HEAD gets the same headers without the body):
//   /<file>                    the file
//   /to/<path>                 302 to "/<path>" on this server
//   /to-http/<file>            302 to a plain-http address
//   /chain/<n>                 302 to /chain/<n-1>; /chain/0 answers "end"
//   /loop                      302 to itself
//   /status/<code>[/<any>]     that status with its usual reason
//   /stall                     nothing for 30 s, before the status line
//   /stall-body/<file>         the whole length announced, half the bytes sent, then 30 s of silence
//   /cut/<file>                the whole length announced, half the bytes sent, the connection closed
//   /trickle/<file>            the file in five uneven parts, 0.5 s apart
//   /no-length/<file>          the file without a Content-Length
//   /two-lengths/<file>        two Content-Length headers: the file's length, then 7
//   /length/<text>/<file>      the file with "Content-Length: <text>" (a HEAD's headers only)
//   /head-body/<file>          a HEAD answered with the body as well
//   /agent                     the request's User-Agent as the body
// Every request is recorded (requests()). Listens on 127.0.0.1 only; the process is ended (by its
// id) with the object. Construction throws when python3 or openssl is missing; tests skip then.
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
root, cert, key, port_file, log_file = sys.argv[1:6]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def log_message(self, *args):
        pass
    def record(self):
        fields = [self.command + " " + self.path] + ["%s: %s" % item for item in self.headers.items()]
        with open(log_file, "a") as out:
            out.write("\t".join(fields) + "\n")
    def data(self, name):
        with open(os.path.join(root, name), "rb") as f:
            return f.read()
    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", length)
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
    def body(self, data):
        if self.command != "HEAD":
            self.wfile.write(data)
    def redirect(self, location):
        self.head(302, "0", [("Location", location)])
    def do_HEAD(self):
        self.do_GET()
    def do_GET(self):
        self.record()
        path = self.path
        if path.startswith("/to/"):
            return self.redirect("/" + path[4:])
        if path.startswith("/to-http/"):
            return self.redirect("http://127.0.0.1:%d/%s" % (server.server_address[1], path[9:]))
        if path.startswith("/chain/"):
            n = int(path[7:])
            if n > 0:
                return self.redirect("/chain/%d" % (n - 1))
            self.head(200, "3")
            return self.body(b"end")
        if path == "/loop":
            return self.redirect("/loop")
        if path == "/agent":
            data = self.headers.get("User-Agent", "").encode()
            self.head(200, str(len(data)))
            return self.body(data)
        if path.startswith("/status/"):
            return self.send_error(int(path[8:].split("/")[0]))
        if path == "/stall":
            time.sleep(30)
            return
        if path.startswith("/stall-body/") or path.startswith("/cut/"):
            data = self.data(path.split("/", 2)[2])
            self.head(200, str(len(data)))
            self.body(data[: len(data) // 2])
            self.wfile.flush()
            if path.startswith("/stall-body/"):
                time.sleep(30)
            self.close_connection = True
            return
        if path.startswith("/trickle/"):
            data = self.data(path[9:])
            self.head(200, str(len(data)))
            cuts = [0, len(data) // 7, len(data) // 3, len(data) // 2, (len(data) * 5) // 6, len(data)]
            for a, b in zip(cuts, cuts[1:]):
                self.body(data[a:b])
                self.wfile.flush()
                if b < len(data):
                    time.sleep(0.5)
            return
        if path.startswith("/no-length/"):
            self.head(200)
            self.body(self.data(path[11:]))
            self.close_connection = True
            return
        if path.startswith("/two-lengths/"):
            data = self.data(path[13:])
            self.head(200, str(len(data)), [("Content-Length", "7")])
            return self.body(data)
        if path.startswith("/length/"):
            text, name = path[8:].split("/", 1)
            data = self.data(name)
            self.head(200, text.replace("%20", " "))
            self.body(data)
            self.close_connection = True
            return
        if path.startswith("/head-body/"):
            data = self.data(path[11:])
            self.head(200, str(len(data)))
            self.wfile.write(data)
            return
        if self.command == "HEAD":
            return super().do_HEAD()
        super().do_GET()
class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that hangs up early (a HEAD, a stall, a cancel) is what the tests do
server = Server(("127.0.0.1", 0), Handler)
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
                                          port_file.string(), log_file().string()};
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
    /// One request as the server saw it.
    struct SeenRequest {
        std::string method;  ///< "GET" or "HEAD"
        std::string path;
        std::map<std::string, std::string> headers;  ///< names lower-cased
    };
    /// Every request so far, in order of arrival.
    [[nodiscard]] std::vector<SeenRequest> requests() const {
        std::vector<SeenRequest> seen;
        std::ifstream in(log_file());
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            for (std::size_t start = 0;;) {
                const std::size_t tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            SeenRequest request;
            request.method = fields[0].substr(0, fields[0].find(' '));
            request.path = fields[0].substr(fields[0].find(' ') + 1);
            for (std::size_t i = 1; i < fields.size(); ++i) {
                const std::size_t colon = fields[i].find(": ");
                std::string name = fields[i].substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                request.headers.emplace(name, colon == std::string::npos ? std::string() : fields[i].substr(colon + 2));
            }
            seen.push_back(std::move(request));
        }
        return seen;
    }
    /// The server's certificate, to trust it.
    [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }

private:
    [[nodiscard]] std::filesystem::path log_file() const { return dir_.path() / "requests.log"; }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path ca_file_;
};

/// Starts a server into `server`, or says why this machine cannot run one (python3 or openssl
/// missing) for the calling test to skip with.
inline std::optional<std::string> start_https_test_server(std::optional<HttpsTestServer>& server) {
    try {
        server.emplace();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string("no loopback HTTPS server: ") + error.what();
    }
}

}  // namespace tarkel::testing
