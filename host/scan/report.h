#pragma once

// What kestrix-scan tells its user: progress lines, and how long each phase took.

#include <chrono>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace scan {

class Report {
public:
    explicit Report(bool quiet) : quiet_(quiet) {}

    // "label   text" on standard output (not in quiet mode).
    void line(const std::string& label, const std::string& text) const
    {
        if (!quiet_)
            std::cout << label << std::string(label.size() < 12 ? 12 - label.size() : 1, ' ') << text << "\n";
    }
    // Standard output first, so that a log of both streams reads in order.
    void error(const std::string& text) const
    {
        std::cout.flush();
        std::cerr << "kestrix-scan: " << text << "\n";
    }

    // Starts timing a phase; the previous one ends here.
    void phase(const std::string& name)
    {
        endPhase();
        current_ = name;
        started_ = std::chrono::steady_clock::now();
    }
    void endPhase()
    {
        if (current_.empty())
            return;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started_;
        phases_.emplace_back(current_, took.count());
        current_.clear();
    }

    void printPhases()
    {
        endPhase();
        if (quiet_ || phases_.empty())
            return;
        std::cout << "\nPhase                    Time (ms)\n";
        for (const auto& [name, ms] : phases_) {
            char value[32];
            std::snprintf(value, sizeof value, "%10.1f", ms);
            std::cout << name << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') << value << "\n";
        }
    }

private:
    bool quiet_;
    std::string current_;
    std::chrono::steady_clock::time_point started_;
    std::vector<std::pair<std::string, double>> phases_;
};

} // namespace scan
