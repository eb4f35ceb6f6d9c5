/*
 * Drives external programs as child processes for the end-to-end tests. A CardDavServer carries
 * the pid, port, folder and user: carddav_start fills it, the request helpers build their URLs
 * from it, and carddav_stop resets pid and port. The card and book calls go through
 * carddav_request, which runs curl and turns its output into a status and a body. The sync half
 * writes a configuration holding the running server's URL, so sync_configure has to come after
 * carddav_start, and sync_run then needs the SyncSetup it filled. Files with fixed names in the
 * given folders carry input, output and logs, so calls sharing a folder must not overlap.
 */
#include "carddav_harness.h"

#include "e2e_harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A port nobody listens on now, picked by the kernel. Another program may
// take it before the server does; carddav_start then tries again.
int32_t free_port() {
    // The address keeps port 0, which makes bind choose a free port; getsockname then reads the
    // choice back. Closing the socket releases the port for the server to bind. Any failure leaves
    // -1.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int32_t port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

uint8_t accepts(int32_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    // On loopback a port without a listener refuses at once, so this probe is cheap enough to
    // repeat in a polling loop.
    const uint8_t ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

std::string read_text(const std::string& path) {
    // A file that cannot be opened reads as empty text, the same as an empty file.
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
    }
    return text;
}

int32_t write_text(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return -1;
    const size_t n = fwrite(text.data(), 1, text.size(), f);
    // fclose comes first so the file is closed even after a short write. Its result counts because
    // buffered bytes may reach the disk only then, and a full disk would show up here.
    return fclose(f) == 0 && n == text.size() ? 0 : -1;
}

// Forks argv[0] from PATH with standard input from `input` and standard output
// and error into `output` (both files); returns the pid or -1.
pid_t spawn_with_files(const std::vector<std::string>& argv, const std::string& input,
                       const std::string& output, uint8_t own_group) {
    const pid_t pid = fork();
    // The parent returns here, with the child's pid or with fork's -1; everything below runs in
    // the child.
    if (pid != 0) return pid;
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit rather than exit: the child holds a copy of the test's stdio buffers and exit
    // handlers, which must not run a second time. 126 means the files could not be opened, 127
    // below that the program could not be run.
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (own_group) setpgid(0, 0);
    // Never outlives the test, whatever way it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

} // namespace

/*=== the server ===*/

int32_t carddav_start(const std::string& folder, CardDavServer* server, std::string* error) {
    // Lets a struct be started again without leaving its earlier server running; with the initial
    // pid of -1 this does nothing.
    carddav_stop(server);
    server->folder = folder;
    const std::string log = folder + "/radicale.log";
    for (int32_t attempt = 0; attempt < 5; ++attempt) {
        const int32_t port = free_port();
        if (port <= 0) {
            *error = "no free port";
            return -1;
        }
        // No configuration files (Debian's /etc/radicale/config asks for a
        // front-end's login); everything needed is on the command line.
        const pid_t pid = spawn_with_files(
            {"radicale", "--config", "--server-hosts", "127.0.0.1:" + std::to_string(port),
             "--storage-filesystem-folder", folder + "/storage", "--auth-type", "none",
             "--rights-type", "owner_only", "--web-type", "none", "--logging-level", "info"},
            "/dev/null", log, 1);
        if (pid < 0) {
            *error = "cannot fork";
            return -1;
        }
        // Stored before the server is known to answer, so that carddav_stop can end it if this
        // attempt fails.
        server->pid = pid;
        server->port = port;
        for (int32_t waited = 0; waited < 15000; waited += 20) {
            if (accepts(port)) return 0;
            // A server that has already exited, for instance because its port was taken, ends the
            // attempt now instead of using up the 15 s. The next attempt picks a new port and
            // truncates the log, so the final error text quotes the last attempt only.
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            usleep(20000);
        }
        carddav_stop(server);
    }
    *error = "radicale did not start: " + read_text(log);
    return -1;
}

void carddav_stop(CardDavServer* server) {
    // The guard matters beyond skipping work: kill with pid 0 signals the caller's own process
    // group, and with -1 every process the user may signal.
    if (server->pid <= 0) return;
    kill(server->pid, SIGTERM);
    uint8_t timed_out = 0;
    child_wait(server->pid, 5000, &timed_out); // kills it when it does not end
    server->pid = -1;
    server->port = 0;
}

std::string carddav_url(const CardDavServer& server, const std::string& book) {
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/" + server.user + "/";
    if (!book.empty()) url += book + "/";
    return url;
}

/*=== requests ===*/

HttpReply carddav_request(const CardDavServer& server, const char* method, const std::string& url,
                          const std::string& body, const std::vector<std::string>& headers) {
    HttpReply reply;
    // Each request rewrites this one file, so requests to the same server must run one after
    // another.
    const std::string body_file = server.folder + "/request.body";
    if (write_text(body_file, body) != 0) return reply;
    // Any password passes; the user name picks the owner.
    std::vector<std::string> argv = {"curl", "-s", "-S", "-u", server.user + ":x", "-X", method};
    for (const std::string& h : headers) {
        argv.push_back("-H");
        argv.push_back(h);
    }
    if (!body.empty()) {
        // --data-binary sends the file unchanged, keeping the CRLF line ends of a vCard, which
        // plain -d would strip.
        argv.push_back("--data-binary");
        argv.push_back("@" + body_file);
    }
    argv.push_back("-w");
    // Puts the status on a last line of its own. The output "a\nb\n200" is cut at its last newline
    // into body "a\nb" and status 200, so newlines inside the body do no harm.
    argv.push_back("\n%{http_code}");
    argv.push_back(url);
    const ToolRun run = run_tool(argv, 20000);
    // Without --fail, curl exits with 0 on answers such as 404, so those reach the caller as a
    // status; a refused connection ends here with -1.
    if (run.exit_code != 0) return reply;
    const size_t cut = run.output.rfind('\n');
    if (cut == std::string::npos) return reply;
    reply.status = atoi(run.output.c_str() + cut + 1);
    reply.body = run.output.substr(0, cut);
    if (reply.status == 0) reply.status = -1;
    return reply;
}

int32_t carddav_make_book(const CardDavServer& server, const std::string& book,
                          std::string* error) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<mkcol xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                             "<set><prop><resourcetype><collection/><C:addressbook/>"
                             "</resourcetype><displayname>" +
                             book + "</displayname></prop></set></mkcol>";
    const HttpReply r = carddav_request(server, "MKCOL", carddav_url(server, book), body,
                                        {"Content-Type: application/xml; charset=utf-8"});
    // Only 201 counts, so making a book that already exists is an error.
    if (r.status == 201) return 0;
    *error = "MKCOL " + book + ": " + std::to_string(r.status) + " " + r.body;
    return -1;
}

HttpReply carddav_put(const CardDavServer& server, const std::string& book, const std::string& name,
                      const std::string& card) {
    return carddav_request(server, "PUT", carddav_url(server, book) + name, card,
                           {"Content-Type: text/vcard; charset=utf-8"});
}

HttpReply carddav_get(const CardDavServer& server, const std::string& book,
                      const std::string& name) {
    return carddav_request(server, "GET", carddav_url(server, book) + name, "", {});
}

HttpReply carddav_delete(const CardDavServer& server, const std::string& book,
                         const std::string& name) {
    return carddav_request(server, "DELETE", carddav_url(server, book) + name, "", {});
}

int32_t carddav_list(const CardDavServer& server, const std::string& book,
                     std::vector<std::string>* names) {
    names->clear();
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<propfind xmlns=\"DAV:\"><prop><getetag/></prop></propfind>";
    const HttpReply r = carddav_request(server, "PROPFIND", carddav_url(server, book), body,
                                        {"Depth: 1", "Content-Type: application/xml"});
    // 207 is WebDAV's multi-status answer. On any other status the list stays empty, having been
    // cleared above.
    if (r.status != 207) return -1;
    // Every <href> below the book's own names one card.
    const std::string prefix = "/" + server.user + "/" + book + "/";
    size_t at = 0;
    while ((at = r.body.find("<href>", at)) != std::string::npos) {
        at += 6;
        const size_t end = r.body.find("</href>", at);
        if (end == std::string::npos) break;
        const std::string href = r.body.substr(at, end - at);
        // Depth 1 also returns the book itself. With the prefix "/test/family/", 13 characters
        // long, "/test/family/ann.vcf" gives "ann.vcf", while the book's own href is no longer
        // than the prefix and is skipped.
        if (href.size() > prefix.size() && href.compare(0, prefix.size(), prefix) == 0)
            names->push_back(href.substr(prefix.size()));
    }
    // Makes the result independent of the server's order, so tests can compare it with a fixed
    // list.
    std::sort(names->begin(), names->end());
    return 0;
}

/*=== the sync tool ===*/

int32_t sync_configure(const CardDavServer& server, const std::string& folder,
                       const std::string& contacts, const std::string& conflict, SyncSetup* setup,
                       std::string* error) {
    setup->config = folder + "/vdirsyncer.conf";
    setup->contacts = contacts;
    const std::string status = folder + "/vdirsyncer-status";
    // mkdir makes one level only, so the parent folders must exist; a folder already there is
    // kept.
    mkdir(status.c_str(), 0700);
    mkdir(contacts.c_str(), 0755);
    std::string text = "[general]\n"
                       "status_path = \"" +
                       status +
                       "/\"\n\n"
                       "[pair contacts]\n"
                       "a = \"contacts_local\"\n"
                       "b = \"contacts_remote\"\n"
                       "collections = [\"from b\"]\n";
    // Has to be added before the first storage section, since a key belongs to the section header
    // above it and this one is the pair's.
    if (!conflict.empty()) text += "conflict_resolution = \"" + conflict + "\"\n";
    text += "\n[storage contacts_local]\n"
            "type = \"filesystem\"\n"
            "path = \"" +
            contacts +
            "/\"\n"
            "fileext = \".vcf\"\n\n"
            "[storage contacts_remote]\n"
            "type = \"carddav\"\n"
            "url = \"" +
            carddav_url(server) +
            "\"\n"
            "username = \"" +
            server.user +
            "\"\n"
            "password = \"x\"\n";
    if (write_text(setup->config, text) != 0) {
        *error = "cannot write " + setup->config;
        return -1;
    }
    return 0;
}

SyncRun sync_run(const SyncSetup& setup, const std::vector<std::string>& args) {
    SyncRun run;
    const std::string folder = setup.config.substr(0, setup.config.rfind('/'));
    const std::string answers = folder + "/yes.txt";
    const std::string output = folder + "/vdirsyncer.out";
    std::string yes;
    // One answer a line for up to 64 questions; after that the tool reads end of file.
    for (int32_t i = 0; i < 64; ++i) yes += "y\n";
    if (write_text(answers, yes) != 0) return run;
    std::vector<std::string> argv = {"vdirsyncer", "-c", setup.config};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn_with_files(argv, answers, output, 0);
    if (pid < 0) return run;
    uint8_t timed_out = 0;
    run.exit_code = child_wait(pid, 60000, &timed_out);
    // Read only after the wait, when the tool has finished writing. Earlier returns leave
    // exit_code at -1 and the output empty.
    run.output = read_text(output);
    if (timed_out) run.output += "\n(killed after 60 s)";
    return run;
}
