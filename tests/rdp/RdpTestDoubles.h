/*
 * Test doubles for the owner side of an element. RecordingOwner turns each IRdpEvent report into
 * one Call, appended in arrival order. A test can then ask for the names joined, the count of a
 * name, or its last occurrence. An optional callback runs right after each record, so a test can
 * act in the middle of a sequence. CountingReconnect only counts reconnect requests.
 */
#pragma once

#include "common/Wait.h"
#include "rdp/IRdpEvent.h"
#include "rdp/IRdpInternalEvent.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The owner of an element as a test sees it: every report in order.
class RecordingOwner : public IRdpEvent
{
public:
    // One report. For every report but "disconnected", closeRequested and reason keep their -1
    // defaults.
    struct Call
    {
        std::string what;
        std::uint64_t key = 0;
        std::int32_t closeRequested = -1;
        std::int32_t reason = -1;
    };

    void OnRdpConnecting(std::uint64_t key) override { Record({"connecting", key}); }
    void OnRdpConnected(std::uint64_t key) override { Record({"connected", key}); }
    void OnRdpReserved(std::uint64_t key) override { Record({"reserved", key}); }
    void OnRdpStatusChanged(std::uint64_t key) override { Record({"status", key}); }
    void OnRdpBeforeDisconnect(std::uint64_t key) override { Record({"before", key}); }
    void OnRdpDisconnected(std::uint64_t key, std::int32_t closeRequested, std::int32_t reason) override
    {
        Record({"disconnected", key, closeRequested, reason});
    }

    // The reports' names in order, e.g. "connecting,connected".
    std::string Names() const
    {
        std::string names;
        for (const Call& c : calls) {
            // The first name goes in bare and each later one after a comma, so there is never a
            // leading comma.
            names += (names.empty() ? "" : ",") + c.what;
        }
        return names;
    }
    int Count(const std::string& what) const
    {
        int n = 0;
        for (const Call& c : calls) {
            n += c.what == what ? 1 : 0;
        }
        return n;
    }
    const Call* Last(const std::string& what) const
    {
        // Searches from the newest entry, so the latest matching report wins. The pointer points
        // into calls, and a later push_back may invalidate it.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->what == what) {
                return &*it;
            }
        }
        return nullptr;
    }

    std::vector<Call> calls;
    // Runs after a report is recorded (a test may end the element there).
    std::function<void(const Call&)> onCall;

private:
    void Record(const Call& call)
    {
        // Recording comes before the callback, so the callback already finds its own call in calls
        // and in Count.
        calls.push_back(call);
        if (onCall) {
            onCall(call);
        }
    }
};

class CountingReconnect : public IRdpInternalEvent
{
public:
    void OnRdpReconnect() override { ++count; }
    int count = 0;
};

using testcommon::kSessionStartLimitMs;
using testcommon::WaitFor;
