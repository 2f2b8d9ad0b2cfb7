#include "util/notices.hpp"

#include "json/writer.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

namespace moxvale {

namespace {

    constexpr std::array<std::string_view, 3> english_notices {
        "Start downloading~",
        "Download successful, saved to download directory~",
        "Download failed, please check your network connection~",
    };

    constexpr std::array<std::string_view, 3> chinese_notices {
        "开始下载中~",
        "下载成功，已保存到下载目录~",
        "下载失败，请检查你的网络连接~",
    };

    bool is_valid_utf8(std::string_view text)
    {
        std::size_t i = 0;
        while (i < text.size()) {
            auto lead = static_cast<unsigned char>(text[i]);
            std::size_t length = lead < 0x80 ? 1
                : (lead >> 5) == 0x6         ? 2
                : (lead >> 4) == 0xE         ? 3
                : (lead >> 3) == 0x1E        ? 4
                                             : 0;
            if (length == 0 || i + length > text.size())
                return false;
            char32_t code = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80)
                    return false;
                code = (code << 6) | (next & 0x3F);
            }
            constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
            if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            i += length;
        }
        return true;
    }

    // Only the first two bytes count, and only in lower case: "zh_CN.UTF-8" and "zhx" are Chinese,
    // "ZH_CN" and "Zh" are not. A value that is not valid UTF-8 counts as unreadable, hence English.
    bool wants_chinese()
    {
        const char* lang = std::getenv("LANG");
        if (!lang)
            return false;
        std::string_view value(lang);
        return value.starts_with("zh") && is_valid_utf8(value);
    }

}

std::string download_notice_text(DownloadNoticeKind kind)
{
    const auto& table = wants_chinese() ? chinese_notices : english_notices;
    return std::string(table.at(static_cast<std::size_t>(kind)));
}

Result<> show_page_toast(shell::Window& window, std::string_view message)
{
    // The message enters the page as a JSON string, so no text can leave the argument.
    std::string script = "vexaToast(";
    json::write_string(script, message);
    script += ");";
    // A page without vexaToast just shows nothing; a loop that has ended takes no more requests.
    return window.eval(std::move(script));
}

}
