// The API address table: 31 slots, empty until the start-up fill, only read afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <string>

struct UrlTable {
    static constexpr std::size_t kSlotCount = 31;

    std::string& operator[](std::size_t slot) { return slots[slot]; }
    const std::string& operator[](std::size_t slot) const { return slots[slot]; }

    std::array<std::string, kSlotCount> slots;
};

// "https://" + apiHost + ":8443/marloauth": the base of every API address.
std::string MakeApiBase(const std::string& apiHost);
// "http://" + payHost + ":8680": the base of the payment gateway's addresses.
std::string MakePayBase(const std::string& payHost);

// Writes all 31 slots from the two host names (slot 2 stays empty).
void FillUrlTable(UrlTable& table, const std::string& apiHost, const std::string& payHost);
// The same with the configured host names ("ApiHost", "PayHost"): the first step of loading the
// settings at start-up.
void FillUrlTableFromConfig(UrlTable& table);
