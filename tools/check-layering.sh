#!/usr/bin/env bash
# The house's one-way layering, checked on every build: prints each include that goes against it and
# fails. Includes name their file from src/ ("core/run/moverun.h"), so the room is in the name.
#   core      includes only core (never cli/, gui/)
#   cli, gui  include core and themselves, never each other
#   within the core, a room includes only itself and the rooms before it in this order:
#     (top) store rules run watch; update includes only (top) and store
set -uo pipefail
src="${1:?usage: check-layering.sh SRC_FOLDER}"
cd "$src" || exit 2
order=(top store rules run watch)

room_of() { # the room of a path under src/ or an include name
    case "$1" in
        core/*/*) local r="${1#core/}"; echo "${r%%/*}" ;;
        core/*) echo top ;;
        cli/*) echo cli ;;
        gui/*) echo gui ;;
        *) echo outside ;;
    esac
}
rank_of() { local i; for i in "${!order[@]}"; do [[ "${order[$i]}" == "$1" ]] && { echo "$i"; return; }; done; echo -1; }

allowed() { # allowed FROM_ROOM TO_ROOM (both given as layer:room)
    local from="$1" to="$2"
    case "$from" in
        gui) [[ "$to" == gui || "$to" == core:* ]] ;;
        cli) [[ "$to" == cli || "$to" == core:* ]] ;;
        core:update) [[ "$to" == core:top || "$to" == core:store || "$to" == core:update ]] ;;
        core:*)
            [[ "$to" == core:* && "$to" != core:update ]] || return 1
            local f t; f=$(rank_of "${from#core:}"); t=$(rank_of "${to#core:}")
            (( f >= 0 && t >= 0 && t <= f )) ;;
        *) true ;;
    esac
}
layer_room() { local r; r=$(room_of "$1"); case "$r" in cli|gui|outside) echo "$r" ;; *) echo "core:$r" ;; esac; }

bad=0
while IFS= read -r file; do
    from=$(layer_room "$file")
    while IFS= read -r line; do
        name="${line#*\"}"; name="${name%%\"*}"
        case "$name" in core/*|cli/*|gui/*) ;; *) continue ;; esac
        to=$(layer_room "$name")
        if ! allowed "$from" "$to"; then
            echo "layering: $file includes \"$name\" ($from may not include $to)" >&2
            bad=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file")
done < <(find core cli gui -name '*.h' -o -name '*.cpp' | sort)
exit $bad
