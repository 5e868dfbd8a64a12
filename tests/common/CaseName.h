#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names for the cases of a parameterized test (INSTANTIATE_TEST_SUITE_P's last argument), so
// that CTest names stay the same from build to build and say which case failed: the case's
// number, then a text of the case with every character but ASCII letters and digits as '_'.
inline std::string caseName(std::size_t index, std::string_view text)
{
    std::string name = "c" + std::to_string(index);
    if (!text.empty()) {
        name += '_';
    }
    for (const char c : text.substr(0, 40)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name;
}

// Cases named by one text member of the case: caseNamesBy<&Case::address>().
template <auto Member> auto caseNamesBy()
{
    return [](const auto& info) { return caseName(info.index, info.param.*Member); };
}

// Cases that are texts themselves.
inline auto caseNamesByText()
{
    return [](const auto& info) { return caseName(info.index, info.param); };
}
