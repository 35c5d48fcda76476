// A fresh host per test, installed as the library's services, with the
// process-wide switches of the system query reset on both ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "host/qxhost.h"
#include "rng/seeds.h"

// SetUp resets the switches before creating the host and installing it as the library's services.
// TearDown uninstalls the host before destroying it, so the library is never left pointing at a
// freed host.
class RngHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_switches();
        services = qxhost_create(&config);
        eng_set_services(services);
    }
    void TearDown() override {
        reset_switches();
        eng_set_services(nullptr);
        qxhost_destroy(services);
    }
    // These switches are process-wide, so they are reset at both ends of every test to keep one
    // test's fake clock or hidden RDRAND out of the next.
    static void reset_switches() {
        rng_set_hardware_source(nullptr);
        qxhost_set_fake_clock(false);
        qxhost_set_hide_rdrand(false);
        qxhost_set_thread_without_task(false);
    }

    // A host without a log yields no entries instead of failing.
    std::vector<QxJournalEntry> entries() const {
        return services->log ? qxhost_journal_entries(services->log) : std::vector<QxJournalEntry>{};
    }
    void clear_log() {
        if (services->log) qxhost_journal_clear(services->log);
    }
    // The catalogue codes written so far, in order.
    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> out;
        for (const auto& e : entries())
            if (e.kind == QxJournalEntryKind::code) out.push_back(e.code);
        return out;
    }
    // Only print entries are kept, in the order written.
    std::vector<std::string> printed() const {
        std::vector<std::string> out;
        for (const auto& e : entries())
            if (e.kind == QxJournalEntryKind::print) out.push_back(e.text);
        return out;
    }
    void set_text(const std::u16string& name, const std::u16string& value) { qxhost_set_text(services, name, value); }
    void set_int(const std::u16string& name, int64_t value) { qxhost_set_int64(services, name, value); }
    void set_double(const std::u16string& name, double value) { qxhost_set_double(services, name, value); }

    // Derived fixtures may change this in their constructor, before SetUp passes it to
    // qxhost_create.
    QxHostConfig config;
    QxServices* services = nullptr;
};
