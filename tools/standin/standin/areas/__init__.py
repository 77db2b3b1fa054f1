"""The stand-in's areas. Each module holds a `routes` table (and, when it keeps state between requests, may
register a reset hook in `setup(server)`); SERVICE lists the areas tried in order for every request outside
/_control/. To add an area, write its module and append it here."""

from . import catalogue, control, crash, files, generic, history, login

SERVICE = [generic, files, login, crash, catalogue, history]
CONTROL = control
