// Random streams on a fresh test host: opening in the trapping mode, draws,
// the messages that reached the log, and a counting hardware source.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/fp_trap_scope.h"
#include "rng/random_stream.h"
#include "rng_host.h"

class StreamTest : public RngHostTest {
protected:
    // A zero-filled stream on the heap (the record is several kilobytes).
    static std::unique_ptr<RandomStream> fresh() { return std::make_unique<RandomStream>(); }

    static int32_t open(RandomStream& s) { return with_traps([&] { return rng_open_stream(&s); }); }
    // Opens a zero-filled stream bound to the ASCII method name.
    static std::unique_ptr<RandomStream> opened(const char* method, double seed_option = 0.0) {
        auto s = fresh();
        s->method_name = method;
        s->seed_option = seed_option;
        open(*s);
        return s;
    }
    static std::vector<double> draws(RandomStream& s, int n) {
        std::vector<double> out(static_cast<size_t>(n));
        with_traps([&] {
            for (double& u : out) u = s.variates.draw_uniform(&s);
            return 0;
        });
        return out;
    }
    static std::string bound(const RandomStream& s) { return s.generator ? s.generator->name : ""; }

    // Lets messages of severity 2 and above through the gate.
    void pass_notes() { set_text(u"OSENV.ZOL_RNG_MESSAGES", u"NOTE"); }
    // The rendered texts of the catalogue messages written so far.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : entries())
            if (e.kind == QxJournalEntryKind::code) out.push_back(e.text);
        return out;
    }
    size_t count_code(uint32_t code) const {
        size_t n = 0;
        for (uint32_t c : codes()) n += c == code;
        return n;
    }
    // A processor with RDRAND whose words count up from 1.
    static void use_counting_hardware() {
        hardware_word() = 0;
        rng_set_hardware_source(counting_word);
    }

private:
    static uint64_t& hardware_word() {
        static uint64_t word = 0;
        return word;
    }
    static int32_t counting_word(uint64_t* word) {
        *word = ++hardware_word() * 0x9E3779B97F4A7C15ull;
        return 1;
    }
};
