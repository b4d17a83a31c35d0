# SPDX-License-Identifier: MIT
"""The keys of the programs' JSON documents, each of which docs/json.md must name."""
import os
import re

DOCUMENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "json.md")


def keys_of(value, skip=("metadata",)):
    """Every key of every object in VALUE, but those inside the objects under SKIP, whose keys
    are the input's own."""
    found = set()
    if isinstance(value, dict):
        for key, inner in value.items():
            found.add(key)
            if key not in skip:
                found |= keys_of(inner, skip)
    elif isinstance(value, list):
        for inner in value:
            found |= keys_of(inner, skip)
    return found


def undocumented(document):
    """The keys of DOCUMENT that docs/json.md does not name as `key`."""
    with open(DOCUMENT, encoding="utf-8") as f:
        text = f.read()
    named = set(re.findall(r"`([a-z_]+)`", text)) | set(
        k for braces in re.findall(r"`\{([^`]*)\}`", text) for k in re.findall(r"[a-z_]+", braces))
    return sorted(keys_of(document) - named)
