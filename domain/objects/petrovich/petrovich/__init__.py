"""Declension of Russian surnames, first names and patronymics by case and gender.

The rules are the petrovich rules file (rules.json, shipped beside this module and read
through pkgutil, so the package works from a zip archive).

    from petrovich import Petrovich, Case, Gender
    Petrovich().lastname("Иванов", Case.GENITIVE, Gender.MALE)   # "Иванова"
"""

import json
import pkgutil

__all__ = ["Case", "Gender", "Petrovich"]


class Case:
    """Cases, each the index of its modification in a rule."""

    GENITIVE = 0
    DATIVE = 1
    ACCUSATIVE = 2
    INSTRUMENTAL = 3
    PREPOSITIONAL = 4
    CASES = (GENITIVE, DATIVE, ACCUSATIVE, INSTRUMENTAL, PREPOSITIONAL)


class Gender:
    MALE = "male"
    FEMALE = "female"
    ANDROGYNOUS = "androgynous"


_rules = None


def _load_rules():
    global _rules
    if _rules is None:
        data = pkgutil.get_data(__name__, "rules.json")
        if data is None:
            raise RuntimeError("petrovich: rules.json is missing")
        _rules = json.loads(data.decode("utf-8"))
    return _rules


def _find_rule(rules, gender, part, first_word):
    lowered = part.lower()
    for group, whole_word in (("exceptions", True), ("suffixes", False)):
        for rule in rules.get(group, ()):
            tags = rule.get("tags", ())
            if "first_word" in tags and not first_word:
                continue
            if rule["gender"] != Gender.ANDROGYNOUS and rule["gender"] != gender:
                continue
            for sample in rule["test"]:
                if (lowered == sample) if whole_word else lowered.endswith(sample):
                    return rule
    return None


def _apply(part, case, rule):
    for sign in rule["mods"][case]:
        if sign == ".":
            continue
        if sign == "-":
            part = part[:-1]
        else:
            part += sign
    return part


class Petrovich:
    """The declension calls; a gender of None is declined as androgynous."""

    def __init__(self):
        self._rules = _load_rules()

    def _inflect(self, value, case, gender, kind):
        if case not in Case.CASES:
            raise ValueError("petrovich: unknown case %r" % (case,))
        if not value:
            return value
        gender = gender or Gender.ANDROGYNOUS
        parts = value.split("-")
        result = []
        for index, part in enumerate(parts):
            rule = _find_rule(self._rules[kind], gender, part, index == 0 and len(parts) > 1)
            result.append(_apply(part, case, rule) if rule else part)
        return "-".join(result)

    def lastname(self, value, case, gender=None):
        return self._inflect(value, case, gender, "lastname")

    def firstname(self, value, case, gender=None):
        return self._inflect(value, case, gender, "firstname")

    def middlename(self, value, case, gender=None):
        return self._inflect(value, case, gender, "middlename")
