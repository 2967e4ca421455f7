/*
 * Finds a known game among the running processes. The text from ps is decoded once, cut into
 * lines, and each line is normalised and compared with the table until one yields a name. Single
 * lines given to lookup_known_game take the same path, so both entries follow the same matching
 * rules. A failed start of ps and a list without games both end as no value, which becomes JSON
 * null.
 */
#include "host/games.h"

#include "games/child_output.h"
#include "framework/text.h"

namespace host {

namespace text = framework::text;

// Keys have to be lower case, since the process name is lowered before the comparison and a
// capital here could never match. The size is part of the type, so adding a row means changing 64
// here and in the header.
const std::array<GameEntry, 64> known_games{{
    {"dota2.exe", "Dota 2"},
    {"cs2.exe", "Counter-Strike 2"},
    {"csgo.exe", "Counter-Strike: GO"},
    {"valorant-win64-shipping.exe", "VALORANT"},
    {"league of legends.exe", "League of Legends"},
    {"worldoftanks.exe", "Мир танков"},
    {"tanki.exe", "Мир танков"},
    {"wotblitz.exe", "Tanks Blitz"},
    {"worldofwarships.exe", "Мир кораблей"},
    {"r5apex.exe", "Apex Legends"},
    {"r5apex_dx12.exe", "Apex Legends"},
    {"fortniteclient-win64-shipping.exe", "Fortnite"},
    {"tslgame.exe", "PUBG: Battlegrounds"},
    {"gta5.exe", "Grand Theft Auto V"},
    {"gta5_enhanced.exe", "Grand Theft Auto V"},
    {"rustclient.exe", "Rust"},
    {"eldenring.exe", "Elden Ring"},
    {"overwatch.exe", "Overwatch 2"},
    {"destiny2.exe", "Destiny 2"},
    {"rocketleague.exe", "Rocket League"},
    {"warframe.x64.exe", "Warframe"},
    {"cod.exe", "Call of Duty"},
    {"bg3.exe", "Baldur's Gate 3"},
    {"bg3_dx11.exe", "Baldur's Gate 3"},
    {"cyberpunk2077.exe", "Cyberpunk 2077"},
    {"witcher3.exe", "Ведьмак 3"},
    {"minecraft.exe", "Minecraft"},
    {"minecraftlauncher.exe", "Minecraft"},
    {"javaw.exe", ""}, // the Java runtime: any Java program, not only the game
    {"deadlock.exe", "Deadlock"},
    {"helldivers2.exe", "Helldivers 2"},
    {"eft.exe", "Escape from Tarkov"},
    {"escapefromtarkov.exe", "Escape from Tarkov"},
    {"marvel-win64-shipping.exe", "Marvel Rivals"},
    {"thefinals.exe", "THE FINALS"},
    {"pathofexile.exe", "Path of Exile"},
    {"pathofexile_x64.exe", "Path of Exile"},
    {"pathofexile2.exe", "Path of Exile 2"},
    {"wow.exe", "World of Warcraft"},
    {"hearthstone.exe", "Hearthstone"},
    {"diablo iv.exe", "Diablo IV"},
    {"starcraft ii.exe", "StarCraft II"},
    {"sc2_x64.exe", "StarCraft II"},
    {"genshinimpact.exe", "Genshin Impact"},
    {"starrail.exe", "Honkai: Star Rail"},
    {"zenlesszonezero.exe", "Zenless Zone Zero"},
    {"aces.exe", "War Thunder"},
    {"robloxplayerbeta.exe", "Roblox"},
    {"fc25.exe", "EA SPORTS FC 25"},
    {"fc26.exe", "EA SPORTS FC 26"},
    {"dbd-win64-shipping.exe", "Dead by Daylight"},
    {"palworld-win64-shipping.exe", "Palworld"},
    {"terraria.exe", "Terraria"},
    {"stardew valley.exe", "Stardew Valley"},
    {"lethal company.exe", "Lethal Company"},
    {"r6-siege.exe", "Rainbow Six Siege"},
    {"rainbowsix.exe", "Rainbow Six Siege"},
    {"rainbowsix_vulkan.exe", "Rainbow Six Siege"},
    {"arma3_x64.exe", "Arma 3"},
    {"dayz_x64.exe", "DayZ"},
    {"stalker2-win64-shipping.exe", "S.T.A.L.K.E.R. 2"},
    {"atomicheart-win64-shipping.exe", "Atomic Heart"},
    {"smite2.exe", "SMITE 2"},
    {"osu!.exe", "osu!"},
}};

namespace {

std::optional<std::string_view> lookup_decoded(std::u32string_view line) {
  // White space goes first, so that quotes behind it are reached: a line holding "CS2.exe" in
  // quotes with blanks around them becomes cs2.exe. Blanks inside the quotes stay and prevent a
  // match.
  std::u32string_view s = text::trim_white_space(line);
  while (!s.empty() && s.front() == U'"')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == U'"')
    s.remove_suffix(1);
  // Back to UTF-8, the form of the table's keys.
  const std::string key = text::encode(text::to_lower(s));
  for (const GameEntry &game : known_games) {
    if (game.exe == key) {
      // A nameless row counts as no match, so the caller goes on to the next process.
      if (game.name.empty())
        return std::nullopt;
      return game.name;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string_view> lookup_known_game(std::string_view line) {
  // The decoded text is temporary, but the returned view points into the table and outlives it.
  return lookup_decoded(text::decode_lossy(line));
}

std::optional<std::string> detect_game_in_ps_output(std::string_view output) {
  const std::u32string decoded = text::decode_lossy(output);
  const std::u32string_view all(decoded);
  std::size_t start = 0;
  // For "bash\ncs2.exe\n" the line feeds are at 4 and 12, so start moves to 5 and then to 13, the
  // size, and no empty last line is looked up.
  while (start < all.size()) {
    const std::size_t lf = all.find(U'\n', start);
    std::u32string_view line;
    if (lf == std::u32string_view::npos) {
      line = all.substr(start); // not empty: the loop ends at the end of the text
      start = all.size();
    } else {
      line = all.substr(start, lf - start);
      if (!line.empty() && line.back() == U'\r')
        line.remove_suffix(1);
      start = lf + 1;
    }
    if (auto name = lookup_decoded(line))
      return std::string(*name);
  }
  return std::nullopt;
}

std::optional<std::string> detect_running_game() {
  // The empty title after "comm=" keeps ps from printing a header line.
  const std::optional<std::string> output = run_and_read_stdout("ps", {"-eo", "comm="});
  if (!output)
    return std::nullopt;
  return detect_game_in_ps_output(*output);
}

nlohmann::ordered_json detect_game_json(const std::optional<std::string> &game) {
  if (!game)
    return nullptr;
  return *game;
}

} // namespace host
