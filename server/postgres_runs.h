#pragma once
// The PostgreSQL store's statements, for other code on the same database that must store a
// run inside its own transaction (the verification queue settles a job and stores its run
// in one).

#include "server/store.h"

namespace pqxx {
class connection_base;
class transaction_base;
} // namespace pqxx

namespace hop {

// Creates the board's tables when missing; several processes may call it at once.
void createBoardSchema(pqxx::connection_base& c);
// The statements the functions below use, on a connection of the caller's.
void prepareBoardStatements(pqxx::connection_base& c);
// Uses the seed and stores the score; false (nothing stored) when the seed is not this
// player's unused one. `inDoubt`: a first try's commit may have gone through, and its run
// counts as stored.
bool storeRun(pqxx::transaction_base& w, const StoredRun& run, bool inDoubt = false);
// A refused run: counted against the player, its seed spent when `spend`.
void storeRefusal(pqxx::transaction_base& w, const std::string& player, std::int64_t seed,
                  const std::string& reason, std::int64_t now, bool spend);

} // namespace hop
