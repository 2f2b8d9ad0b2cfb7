"""Figures as text: a median with its range, and a table in Markdown's pipe form."""

import statistics


def spread(values, scale=1.0, digits=2):
    """"median (min-max)" of the values times `scale`."""
    values = [v * scale for v in values]
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


def ratio(values, reference):
    return "%.2fx" % (statistics.median(values) / statistics.median(reference))


def print_table(title, header, rows):
    print()
    print(title)
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    print("| " + " | ".join(str(h).ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")
