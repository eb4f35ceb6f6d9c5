#pragma once
// A real CardDAV server and a real sync tool for the tests: Radicale on
// 127.0.0.1 with a temporary storage folder and no password check, reached
// with curl, and vdirsyncer configured in a temporary folder to sync its
// address books into a contacts folder (one sub-folder a book, ".vcf" files).
// Errors are negative codes with a message.

#include <cstdint>
#include <string>
#include <vector>

/*=== the server ===*/

struct CardDavServer {
    int pid = -1;
    int32_t port = 0;
    std::string folder; // holds the storage and the server's log
    std::string user = "test";
};

// Starts Radicale on a free port with its storage under `folder` (which must
// exist); returns once it answers. The server goes with the test process.
int32_t carddav_start(const std::string& folder, CardDavServer* server, std::string* error);
// Ends it (always safe to call, also when it never started).
void carddav_stop(CardDavServer* server);
// The URL of the user's home, ending in "/", or of a book in it.
std::string carddav_url(const CardDavServer& server, const std::string& book = "");

/*=== requests ===*/

struct HttpReply {
    int32_t status = -1; // -1: no answer at all
    std::string body;
};

// Any request, with `body` sent as it is and the given extra headers.
HttpReply carddav_request(const CardDavServer& server, const char* method, const std::string& url,
                          const std::string& body, const std::vector<std::string>& headers);
// Makes an address book (extended MKCOL). 0 or a negative code.
int32_t carddav_make_book(const CardDavServer& server, const std::string& book, std::string* error);
// Puts, gets and deletes one card by its resource name ("a1.vcf").
HttpReply carddav_put(const CardDavServer& server, const std::string& book, const std::string& name,
                      const std::string& card);
HttpReply carddav_get(const CardDavServer& server, const std::string& book,
                      const std::string& name);
HttpReply carddav_delete(const CardDavServer& server, const std::string& book,
                         const std::string& name);
// The resource names of the cards in a book, sorted. 0 or a negative code.
int32_t carddav_list(const CardDavServer& server, const std::string& book,
                     std::vector<std::string>* names);

/*=== the sync tool ===*/

struct SyncSetup {
    std::string config;   // vdirsyncer's configuration file
    std::string contacts; // the local folder: one sub-folder a book
};

// Writes a configuration under `folder` (config file and status folder) that
// pairs every book of the server's user with a sub-folder of `contacts`.
// `conflict` is vdirsyncer's conflict_resolution ("a wins", "b wins"), or
// empty for its default (a conflict is an error).
int32_t sync_configure(const CardDavServer& server, const std::string& folder,
                       const std::string& contacts, const std::string& conflict, SyncSetup* setup,
                       std::string* error);

struct SyncRun {
    int exit_code = -1;
    std::string output; // its standard output and error, together
};

// Runs `vdirsyncer -c CONFIG <args...>`, answering yes to every question it
// asks (discover asks before it makes a local folder), killed after 60 s.
SyncRun sync_run(const SyncSetup& setup, const std::vector<std::string>& args);
