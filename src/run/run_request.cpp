/*
 * Turns the command line's options into run settings, mostly by building the settings line an
 * option stands for and passing it to the settings file's own handler, so that both trim and
 * upper-case alike. The default label and the byte order mark set their fields directly. An option
 * not given leaves its setting as it was.
 */
#include "run/run_request.h"

#include "settings/settings_file.h"
#include "text/byte_text.h"

namespace {

// Applies `value` after the key of `key` as the settings line it makes.
void apply_as_line(RunSettings& settings, SettingsKey key, const std::string& value)
{
    SettingsLine line = settings_line_of(std::string(settings_key_text(key)) + value);
    // Passes `key`, not `line.key`: a record tag of a.dbf makes the line R=a.dbf, which is
    // recognised as a table line.
    apply_settings_key(settings, key, line);
}

} // namespace

void apply_run_options(const RunOptions& options, RunSettings& settings)
{
    if (options.well_formed) {
        apply_as_line(settings, SettingsKey::well_formed, "");
    }
    if (options.write_schema) {
        apply_as_line(settings, SettingsKey::schema, "");
    }
    if (options.label) {
        // Compared byte for byte, so the label must already be spelled as known_label returns it;
        // utf-8 would fall through to the default.
        if (*options.label == known_labels[0]) {
            apply_as_line(settings, SettingsKey::utf8, "");
        } else if (*options.label == known_labels[1]) {
            apply_as_line(settings, SettingsKey::windows_1252, "");
        } else {
            // The default label, as though no encoding line had chosen one.
            settings.encoding = std::string(1, '*');
            settings.locale.clear();
        }
    }
    if (options.write_bom) {
        settings.write_bom = true;
    }
    if (options.code_page) {
        apply_as_line(settings, SettingsKey::code_page, *options.code_page);
    }
    if (options.record_tag) {
        apply_as_line(settings, SettingsKey::record_tag, *options.record_tag);
    }
}

std::optional<std::string> known_label(const std::string& text)
{
    for (const char* label : known_labels) {
        if (equal_but_case(label, text)) {
            return std::string(label);
        }
    }
    return std::nullopt;
}
