/*
 * Writes one draw script for the actor "builder", with the options pasted into its text as
 * numbers. While the chain is short the script adds links and returns early; after that, or after
 * a refusal, it counts frames and works on the root. What has to last from one frame to the next
 * is kept in game variables.
 */
#include "support/ChainGame.h"

#include <string>

#include "support/GameParts.h"

// With the defaults, 20000 links at 250 a frame take 80 draw events. perFrame must be above 0, or
// `made` never reaches the depth.
std::vector<uint8_t> ChainGameBytes(const ChainGameOptions& options)
{
    GameParts parts;
    parts.AddBlinkingSprite("link", 1, 8, 0xFFC08040u, 0xFF604020u);
    parts.AddBlinkAnimation("link");
    parts.AddActor(BlinkingActorDesc("link"));
    ActorRecordDesc builder;
    builder.name = "builder";
    parts.AddActor(builder);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));
    parts.AddDrawScriptSet("builder", "exChain");

    const std::string depth = std::to_string(options.depth);
    const std::string limit = GameMemLimitStatement(options.maxGameMem);
    // This piece goes into the script twice, since the building branch returns before the end.
    const std::string report =
        options.report ? " { FILE *f = fopen(\"chain.txt\", \"w\"); if (f) { fprintf(f, \"%d %d %d %d\\n\","
                         " made, refused, frames, destroyed); fclose(f); } }"
                       : "";
    // Upward, link.1 becomes the parent of link.0 and rootIndex moves to 1; downward, link.1 is
    // put under link.0, rootIndex stays 0 and lastIndex moves on. Setting `destroyed` keeps the
    // script from looking up the root from that same frame on.
    const std::string text =
        "{ int i; char root[64]; Actor *a; " + limit + "if (made < " + depth + " && !refused) { for (i = 0; i < " +
        std::to_string(options.perFrame) + " && made < " + depth +
        "; i++) { a = CreateActor(\"link\", \"blink\", \"(none)\", \"(none)\", 0, 0, 1);"
        " if (a->cloneindex < 0) { refused++; break; }" +
        (options.downward
             ? " if (made > 0) { sprintf(root, \"link.%d\", lastIndex); ChangeParent(a->clonename, root); }"
               " else rootIndex = a->cloneindex; lastIndex = a->cloneindex; made++; }"
             : " if (made > 0) { sprintf(root, \"link.%d\", rootIndex); ChangeParent(root, a->clonename); }"
               " rootIndex = a->cloneindex; made++; }") +
        report + " return; } frames++; sprintf(root, \"link.%d\", rootIndex);" +
        (options.destroyAtFrame ? " if (frames == " + std::to_string(options.destroyAtFrame) +
                                      ") { DestroyActor(root); destroyed = 1; }"
                                : std::string()) +
        " if (!destroyed) { a = getclone(root); a->x = frames % 64; VisibilityState(root, frames % 2 ? DISABLE :"
        " ENABLE); }" +
        report + " }";
    parts.AddScript("exChain", text);
    AddIntVariables(parts.game, {"made", "refused", "frames", "destroyed", "rootIndex", "lastIndex"});
    return parts.Bytes();
}
