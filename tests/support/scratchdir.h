// A fresh directory per test, removed afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace zrvtest {

// The program names files in UTF-8; so do the tests, on every system.
inline std::filesystem::path pathOf(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class ScratchDir {
public:
    ScratchDir()
    {
        // create_directory() fails on a name already taken, so a clash only costs another draw.
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = base / ("zrv-" + std::to_string(std::uint64_t(random()) << 32 | random()));
            if (std::filesystem::create_directory(candidate)) {
                m_path = candidate;
                return;
            }
        }
        throw std::runtime_error("no fresh scratch directory in " + utf8Of(base));
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }

    std::string file(const std::string &name = "ZRV32.dll") const { return utf8Of(m_path / pathOf(name)); }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

#ifndef _WIN32
// TMPDIR, where the system's temporary files go, set for the object's life
// and as it was afterwards.
class TmpdirSetting {
public:
    explicit TmpdirSetting(const std::string &folder)
    {
        if (const char *before = std::getenv("TMPDIR"))
            m_before = before;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TmpdirSetting()
    {
        if (m_before)
            ::setenv("TMPDIR", m_before->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TmpdirSetting(const TmpdirSetting &) = delete;
    TmpdirSetting &operator=(const TmpdirSetting &) = delete;

private:
    std::optional<std::string> m_before;
};
#endif

inline std::string readAll(const std::string &name)
{
    std::ifstream in(pathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string &name, const std::string &bytes)
{
    std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace zrvtest
