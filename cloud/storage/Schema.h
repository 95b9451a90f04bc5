#pragma once

#include "Sql.h"

#include <functional>

namespace vq::cloud::sql {

// One step of the service's schema. Steps are named, not numbered, so that each area
// of the service keeps its own list; they run once each, in the order of allMigrations().
struct Migration {
    QString id;
    std::function<void(Connection&)> apply;
};

// Every step the service knows, areas in dependency order.
std::vector<Migration> allMigrations();
std::vector<Migration> accountsMigrations();
std::vector<Migration> catalogueMigrations();
std::vector<Migration> syncMigrations();
std::vector<Migration> customerMigrations();
std::vector<Migration> reportMigrations();
std::vector<Migration> settingsMigrations();
std::vector<Migration> branchMigrations();
std::vector<Migration> registrationMigrations();
std::vector<Migration> purchaseOrderMigrations();
std::vector<Migration> moveMigrations();

// Brings the store up to date: each missing step in its own transaction. Refuses a store
// that holds steps this program does not know (it was upgraded by a newer service).
// Safe to run from several processes at once.
void upgradeSchema(Database& db, const std::vector<Migration>& migrations = allMigrations());

} // namespace vq::cloud::sql
