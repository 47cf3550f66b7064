#pragma once
// The two servers downloads are tested against: the bundled content server (with faults on
// demand) and nginx from the system's packages with the operator's configuration in server/nginx.
// Both serve a scratch folder and listen on free loopback ports.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "tests/support/NginxServer.h"
#include "tests/server/ServerFixture.h"

namespace quillet::testing {

enum class ServerKind { Content, Nginx };

inline const char* ServerName(ServerKind kind) { return kind == ServerKind::Content ? "ContentServer" : "Nginx"; }

// One of the two servers over a folder; faults only where the content server has them.
class TestServer {
public:
    struct Fault {
        std::string path;
        std::string kind;  // "500", "truncate", "stall"
    };
    bool Start(ServerKind kind, const std::filesystem::path& root, const std::filesystem::path& scratch,
               const std::vector<Fault>& faults = {}) {
        kind_ = kind;
        if (kind == ServerKind::Nginx) {
            nginx_ = std::make_unique<NginxServer>();
            if (!nginx_->Start(root, scratch / "nginx")) return false;
            port_ = nginx_->port();
            return true;
        }
        content_ = std::make_unique<server::testing::ServerProcess>();
        std::vector<std::string> arguments{"--root", root.string(), "--http-port", "0"};
        for (const Fault& fault : faults) {
            arguments.push_back("--fault");
            arguments.push_back(fault.path + "=" + fault.kind);
        }
        if (!content_->Start(arguments, scratch / "server.stderr")) return false;
        port_ = content_->HttpPort();
        return true;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    ServerKind kind_ = ServerKind::Content;
    int port_ = 0;
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<server::testing::ServerProcess> content_;
};

}  // namespace quillet::testing
