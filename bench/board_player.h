#pragma once
// A player of the board's figure programs: signed in, with the seeds it was handed.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hop::bench {

struct BoardPlayer {
    std::string auth; // the Authorization header's value
    std::vector<std::uint64_t> seeds;
};

inline BoardPlayer signIn(httplib::Client& c) {
    using Json = nlohmann::json;
    auto r = c.Post("/v1/players", "", "application/json");
    if (!r || r->status != 201) throw std::runtime_error("sign-in failed");
    Json j = Json::parse(r->body);
    BoardPlayer p{"Bearer " + j["player"].get<std::string>() + ":" + j["token"].get<std::string>(),
                  {}};
    auto s = c.Post("/v1/seeds", {{"Authorization", p.auth}}, "", "application/json");
    if (!s || s->status != 200) throw std::runtime_error("no seeds");
    p.seeds = Json::parse(s->body)["seeds"].get<std::vector<std::uint64_t>>();
    return p;
}

} // namespace hop::bench
