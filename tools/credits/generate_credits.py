#!/usr/bin/env python3
"""Writes the About window's credit tables from this repository's history.

    tools/credits/generate_credits.py [--repo DIR] [--out FILE]

Reads `git log` of HEAD and writes libs/ui/src/credits_data.cpp (or FILE):
one Contributor record per author and one ModelCredit record per AI model
named in a commit trailer, with TOTAL_COMMITS stored beside them. Run it
before a release and commit its output; the program never recomputes it.

Per author (identities merged through .mailmap, as git shows them):
  login        the e-mail's local part; for a "12345+name@..." address of a
               code-hosting service's no-reply scheme, the part after "+"
  display_name the author name, when it differs from the login
  real_name    a "Real-Name:" trailer of the author's latest commit that has one
  prs          merge commits whose subject starts "Merge pull request"
  commits      every commit, merges included
  added/deleted        lines, from the non-merge commits' numstat
  bin_added/bin_deleted binary files created / deleted
  first/last   author dates of the first and last commit, UTC

Model credits come from "Model: Company / Model / Version" trailers (the
version may be left out): each such commit counts once for each model it
names, with its lines. Without any, the table is empty and the Models tab
says so.
"""

import argparse
import collections
import os
import subprocess
import sys

RECORD = "\x1e"
FIELD = "\x1f"
TRAILER_SEP = "\x1d"
FORMAT = FIELD.join([
    "%H", "%P", "%aN", "%aE", "%ad", "%s",
    "%(trailers:key=Model,valueonly,separator=%x1d)",
    "%(trailers:key=Real-Name,valueonly,separator=%x1d)",
])


def git_log(repo):
    env = dict(os.environ, TZ="UTC", LC_ALL="C")
    out = subprocess.run(
        ["git", "-C", repo, "log", "--reverse", "--no-color", "--numstat", "--summary",
         "--date=format-local:%Y-%m-%dT%H:%M:%SZ", "--format=" + RECORD + FORMAT],
        check=True, capture_output=True, env=env).stdout
    return out.decode("utf-8", errors="replace")


def login_of(email):
    local = email.split("@", 1)[0]
    return local.split("+", 1)[1] if "+" in local else local


def parse(log):
    """Yields one dict per commit, oldest first."""
    for chunk in log.split(RECORD)[1:]:
        header, _, body = chunk.partition("\n")
        fields = header.split(FIELD)
        sha, parents, name, email, date, subject, models, real_name = (fields + [""] * 8)[:8]
        added = deleted = 0
        binary, created, removed = set(), set(), set()
        for line in body.splitlines():
            if "\t" in line:
                a, d, path = line.split("\t", 2)
                if a == "-" and d == "-":
                    binary.add(path)
                else:
                    added += int(a)
                    deleted += int(d)
            elif line.startswith(" create mode "):
                created.add(line.split(" ", 4)[4])
            elif line.startswith(" delete mode "):
                removed.add(line.split(" ", 4)[4])
        yield {
            "merge": len(parents.split()) > 1, "name": name.strip(), "email": email.strip(),
            "date": date.strip(), "subject": subject,
            "models": [m.strip() for m in models.split(TRAILER_SEP) if m.strip()],
            "real_name": real_name.split(TRAILER_SEP)[-1].strip() if real_name.strip() else "",
            "added": added, "deleted": deleted,
            "bin_added": len(binary & created), "bin_deleted": len(binary & removed),
        }


def tables(commits):
    people = collections.OrderedDict()
    models = collections.OrderedDict()
    for c in commits:
        login = login_of(c["email"])
        p = people.setdefault(login, {
            "login": login, "first": c["date"], "last": c["date"], "display_name": None, "real_name": None,
            "prs": 0, "commits": 0, "added": 0, "deleted": 0, "bin_added": 0, "bin_deleted": 0})
        p["last"] = c["date"]
        p["display_name"] = c["name"] if c["name"] and c["name"] != login else None
        if c["real_name"]:
            p["real_name"] = c["real_name"]
        p["commits"] += 1
        if c["merge"] and c["subject"].startswith("Merge pull request"):
            p["prs"] += 1
        for key in ("added", "deleted", "bin_added", "bin_deleted"):
            p[key] += c[key]
        for trailer in c["models"]:
            parts = [s.strip() for s in trailer.split("/")] + ["", ""]
            company, model, version = parts[0], parts[1] or parts[0], parts[2]
            m = models.setdefault((company, model, version), {
                "company": company, "model": model, "version": version, "commits": 0, "added": 0, "deleted": 0})
            m["commits"] += 1
            m["added"] += c["added"]
            m["deleted"] += c["deleted"]
    ordered = sorted(people.values(), key=lambda p: (p["first"], p["login"]))
    return ordered, list(models.values())


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def optional(text):
    return quoted(text) if text else "std::nullopt"


def render(people, models):
    total = sum(p["commits"] for p in people)
    lines = [
        "// Generated by tools/credits/generate_credits.py from this repository's history; do not edit.",
        "",
        '#include "quorvantis/ui/credits.h"',
        "",
        "namespace quorvantis::ui::credits {",
        "",
        "namespace {",
        "",
    ]
    if people:
        lines.append("constexpr Contributor kContributors[] = {")
        for p in people:
            lines.append("    {%s, %s, %s, %s, %s, %d, %d, %d, %d, %d, %d}," % (
                quoted(p["login"]), quoted(p["first"]), quoted(p["last"]), optional(p["display_name"]),
                optional(p["real_name"]), p["prs"], p["commits"], p["added"], p["deleted"], p["bin_added"],
                p["bin_deleted"]))
        lines.append("};")
    if models:
        lines.append("constexpr ModelCredit kModels[] = {")
        for m in models:
            lines.append("    {%s, %s, %s, %d, %d, %d}," % (
                quoted(m["company"]), quoted(m["model"]), quoted(m["version"]), m["commits"], m["added"],
                m["deleted"]))
        lines.append("};")
    lines += ["", "}  // namespace", ""]
    lines.append("const std::span<const Contributor> CONTRIBUTORS = %s;" % ("kContributors" if people else "{}"))
    lines.append("const std::uint64_t TOTAL_COMMITS = %d;" % total)
    lines.append("const std::span<const ModelCredit> MODELS = %s;" % ("kModels" if models else "{}"))
    lines += ["", "}  // namespace quorvantis::ui::credits", ""]
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repo", default=root)
    parser.add_argument("--out", default=os.path.join(root, "libs", "ui", "src", "credits_data.cpp"))
    args = parser.parse_args()
    people, models = tables(parse(git_log(args.repo)))
    text = render(people, models)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    print("%s: %d contributors, %d commits, %d model credits" % (
        args.out, len(people), sum(p["commits"] for p in people), len(models)), file=sys.stderr)


if __name__ == "__main__":
    main()
