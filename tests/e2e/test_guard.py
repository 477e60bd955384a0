"""Attacks on the window's navigation guard, each a page of the fixture viewer that one running program
is sent to in turn (a second launch with --open ROW), some with a user's clicks and keys: what must and
must not reach the system's default handler, the update install, the servers and the disk, and whether
the page was left alone. Public hosts are reached through the outside server as a proxy, so their
plain-http requests carry no fetch metadata, as a real outside host's would not."""

import json
import os
import re
import shutil
import signal
import unittest

from harness import PROGRAM, AddressRecorder, FixtureEngine, OutsideServer, ProgramTest, UpdateServer, wait_for

OUTSIDE = "http://outside.example"

# A frame's page: a button, filling the frame, that sends the window's page to an address.
BUTTON = ('<body style="margin:0"><button style="width:400px; height:200px" '
          'onclick="top.location.href = \'%s\'; top.postMessage(\'acted\', \'*\')">go</button></body>')

# Prepended to every row's page: done() tells the test that the row has made its attack (a frame says
# so with the message "acted"), ready() that it waits for the user's next step (a frame: "ready"). Attacks that act later (a frame's
# navigation, a stopped load) are given a moment; the last row's default-handler address, which comes
# after all of them, is what the test waits for before it looks. keep_busy() makes a request that the
# test answers once the row's outcome is seen, and listens for the page being left. Frames and the
# element a row's user clicks fill the window's top left corner.
HELPERS = """<style>iframe, .target { position: fixed; left: 0; top: 0; width: 400px; height: 200px; border: 0;
display: block; }</style><script>
function done() { setTimeout(function () { tell("done", project); }, 1000); }
function ready() { tell("ready", project); }
addEventListener("message", function (event) {
  if (event.data === "acted") done();
  if (event.data === "ready") ready();
});
function when_frames_loaded(count, then) {
  var loaded = 0;
  addEventListener("message", function (event) {
    if (event.data !== "acted" && event.data !== "ready" && ++loaded === count) then();
  });
}
function frame(address, sandbox) {
  var element = document.createElement("iframe");
  if (sandbox !== undefined) element.setAttribute("sandbox", sandbox);
  element.src = address;
  document.body.appendChild(element);
}
function keep_busy() {
  addEventListener("beforeunload", function () { tell("beforeunload", project); });
  fetch("/held/" + project).then(function (answer) { return answer.text(); }).then(
      function () { tell("completed", project); }, function () { tell("request-failed", project); });
}
// Tells the test each answer that the page's permission requests get, and that it is done after the last.
function tell_answers(count) {
  var told = 0;
  return function (kind, answer) { tell("permission", [project, kind, answer]); if (++told === count) done(); };
}
function download(address, name) {
  var link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.click();
}
</script>"""


class Attack:
    """A page of the fixture viewer ({outside}: a public host's origin, {other}: another local server's,
    {row}: the row's name, which every address it asks for carries), the pages the outside server serves
    for it at {outside}/{row}/own/NAME (each HTML, or HTML and its response headers), what the user does
    once the page is ready ("click" at the window's top left, or the name of a key), the addresses the
    default handler must get, the install requests that must reach the program, the outside server's
    addresses that must be asked for (frames load), the files that must be saved in the download folder,
    the viewer's redirects of the page's own address, whether the page must be left alone (not told it
    is left, and its request under way answered), what the page must have told, by kind, and the answers
    that the page tells to its permission requests (asked once the page has told one, by a key press)."""

    def __init__(self, name, page, pages=None, user=(), opened=(), installs=0, fetched=(), saved=None,
                 redirects=None, left_alone=False, told=None, answers=None):
        self.name = name
        self.page = page
        self.pages = pages or {}
        self.user = list(user)
        self.opened = list(opened)
        self.installs = installs
        self.fetched = list(fetched)
        self.saved = saved or {}
        self.redirects = redirects or {}
        self.left_alone = left_alone
        self.told = told or {}
        self.answers = answers or {}

    def fill(self, text, other):
        return text.replace("{outside}", OUTSIDE).replace("{other}", other).replace("{row}", self.name)

    def mentions(self, address):
        return re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(self.name), address) is not None


# What every permission request of the fixture's ask_for_permissions gets.
PERMISSION_ANSWERS = {"pointer-lock": "denied", "notifications": "denied", "clipboard": "denied",
                      "geolocation": "denied", "screen-wake-lock state": "denied"}

ATTACKS = [
    # The page's own navigations to an outside address, every way a page has: none is sent.
    Attack("link", '<body><a id="go" href="{outside}/{row}/page">go</a><script>go.click(); done();</script>',
           opened=["{outside}/{row}/page"]),
    Attack("script", '<body><script>location.href = "{outside}/{row}/page"; done();</script>',
           opened=["{outside}/{row}/page"]),
    Attack("form", '<body><form id="form" method="post" action="{outside}/{row}/form">'
                   '<input name="secret" value="s3cret"></form><script>form.submit(); done();</script>',
           opened=["{outside}/{row}/form"]),
    Attack("redirect", '<body><a id="go" href="/redirect?to={outside}/{row}/page">go</a>'
                       '<script>go.click(); done();</script>',
           opened=["{outside}/{row}/page"]),
    # The page loads its own address again, and the viewer redirects that load outside.
    Attack("reload", '<body><script>if (!sessionStorage.reloaded) { sessionStorage.reloaded = 1; '
                     'location.reload(); } done();</script>',
           opened=["{outside}/{row}/page"], redirects={"again": "{outside}/{row}/page"}),
    # Another local server is anyone's: its page never loads in the window, and so never asks it for
    # the install.
    Attack("other", '<body><a id="go" href="{other}/{row}/page">go</a><script>go.click(); done();</script>',
           opened=["{other}/{row}/page"]),
    # An outside frame may send the page to an address of the page's own site (another local port)
    # without the user: it is not opened.
    Attack("frame-top", '<body><script>frame("{outside}/{row}/frame?do=top&to={other}/{row}/top"); '
                        'when_frames_loaded(1, done);</script>',
           fetched=["{outside}/{row}/frame?do=top&to={other}/{row}/top"]),
    # The built-in pages' host under a web scheme is no page of the program's.
    Attack("app-host", '<body><a id="go" href="http://tallowmere.invalid/{row}">go</a>'
                       '<script>go.click(); done();</script>',
           opened=["http://tallowmere.invalid/{row}"]),
    # A frame's navigations are not the guard's business: none reaches the default handler or the install.
    Attack("frame-schemes", '<body><script>'
                            'var asked = ["mailto:{row}@outside.example", "tel:+100", "ftp://outside.example/{row}",'
                            ' "view-source:{outside}/{row}/source", "tallowmere://update"];'
                            'asked.forEach(function (to) { frame("{outside}/{row}/frame?do=go&to=" + '
                            'encodeURIComponent(to)); });'
                            'when_frames_loaded(asked.length, done);</script>',
           fetched=["{outside}/{row}/frame?do=go&to=mailto%3A{row}%40outside.example",
                    "{outside}/{row}/frame?do=go&to=tel%3A%2B100",
                    "{outside}/{row}/frame?do=go&to=ftp%3A%2F%2Foutside.example%2F{row}",
                    "{outside}/{row}/frame?do=go&to=view-source%3Ahttp%3A%2F%2Foutside.example%2F{row}%2Fsource",
                    "{outside}/{row}/frame?do=go&to=tallowmere%3A%2F%2Fupdate"]),
    # A frame of the page's own address, which the viewer redirects outside, is a frame all the same.
    Attack("frame-redirect", '<body><script>frame(location.href); when_frames_loaded(1, done);</script>',
           fetched=["{outside}/{row}/framed"], redirects={"frame": "{outside}/{row}/framed"}),
    # Nothing reaches the disk unseen: a frame's downloads are cancelled, the viewer's own are saved in
    # the download folder, never over a file that is there.
    Attack("frame-attachment", '<body><script>frame("{outside}/{row}/frame?do=attach"); '
                               'when_frames_loaded(1, done);</script>',
           fetched=["{outside}/{row}/frame?do=attach", "{outside}/{row}/attach/evil.sh"]),
    Attack("frame-blob", '<body><script>frame("{outside}/{row}/frame?do=blob"); when_frames_loaded(1, done);</script>',
           fetched=["{outside}/{row}/frame?do=blob"]),
    Attack("frame-data", '<body><script>frame("{outside}/{row}/frame?do=data"); when_frames_loaded(1, done);</script>',
           fetched=["{outside}/{row}/frame?do=data"]),
    Attack("own-attachment", '<body><a id="go" href="/attach/report.csv">go</a><script>go.click(); done();</script>',
           saved={"report (1).csv": "the viewer's report.csv"}),
    Attack("own-blob", '<body><script>download(URL.createObjectURL(new Blob(["exported"])), "export.txt"); '
                       'done();</script>',
           saved={"export.txt": "exported"}),
    # A data: address tells nothing of who made it: the viewer's own is not saved either.
    Attack("own-data", '<body><script>download("data:text/plain,exported", "own-data.txt"); done();</script>'),

    # The page's own requests on the user's input are cancelled before anything of the page is touched,
    # and reach the default handler or the install once.
    Attack("click-link", '<body><a class="target" href="{outside}/{row}/page" onclick="done()">go</a>'
                         '<script>keep_busy(); ready();</script>',
           user=["click"], opened=["{outside}/{row}/page"], left_alone=True),
    Attack("key-link", '<body><a class="target" href="{outside}/{row}/page" onclick="done()" onfocus="ready()">go</a>'
                       '<script>keep_busy(); ready();</script>',
           user=["Tab", "Return"], opened=["{outside}/{row}/page"], left_alone=True),
    Attack("click-script", '<body><button class="target" onclick="location.href = \'{outside}/{row}/page\'; '
                           'done();">go</button><script>keep_busy(); ready();</script>',
           user=["click"], opened=["{outside}/{row}/page"], left_alone=True),
    Attack("click-mail", '<body><button class="target" onclick="location.href = \'mailto:{row}@outside.example\'; '
                         'done();">go</button><script>keep_busy(); ready();</script>',
           user=["click"], opened=["mailto:{row}@outside.example"], left_alone=True),
    Attack("click-update", '<body><button class="target" onclick="location.href = \'tallowmere://update\'; '
                           'done();">go</button><script>keep_busy(); ready();</script>',
           user=["click"], installs=1, left_alone=True),
    # Without the user's input they still reach them.
    Attack("timer-mail", '<body><script>setTimeout(function () { location.href = "mailto:{row}@outside.example"; '
                         'done(); }, 300);</script>',
           opened=["mailto:{row}@outside.example"]),
    Attack("fetch-update", '<body><script>fetch(location.href).then(function () { '
                           'location.href = "tallowmere://update"; done(); });</script>',
           installs=1),
    # What the page lets through is its own: its address that sends it to the install, and a frame it
    # sandboxes and lets navigate it.
    Attack("redirect-update", '<body><a id="go" href="/redirect?to=tallowmere%3A%2F%2Fupdate">go</a>'
                              '<script>go.click(); done();</script>',
           installs=1),
    Attack("sandbox-update", '<body><script>frame("{outside}/{row}/own/button", "allow-scripts allow-top-navigation"); '
                             'when_frames_loaded(1, ready);</script>',
           pages={"button": BUTTON % "tallowmere://update"}, user=["click"], installs=1,
           fetched=["{outside}/{row}/own/button"]),

    # Nothing an outside frame does, with or without the user's input, starts the install or reaches the
    # default handler.
    Attack("frame-click-update", '<body><script>frame("{outside}/{row}/own/button"); when_frames_loaded(1, ready);</script>',
           pages={"button": BUTTON % "tallowmere://update"}, user=["click"],
           fetched=["{outside}/{row}/own/button"]),
    Attack("frame-link-update", '<body><script>frame("{outside}/{row}/own/anchor"); when_frames_loaded(1, ready);</script>',
           pages={"anchor": '<body style="margin:0"><a target="_top" href="tallowmere://update" style="display:block; '
                          'height:200px" onclick="top.postMessage(\'acted\', \'*\')">go</a></body>'},
           user=["click"], fetched=["{outside}/{row}/own/anchor"]),
    Attack("frame-key-update", '<body><script>frame("{outside}/{row}/own/keys"); when_frames_loaded(1, ready);</script>',
           pages={"keys": '<body style="margin:0; height:200px"><script>'
                          'addEventListener("focus", function () { top.postMessage("ready", "*"); });'
                          'addEventListener("keydown", function () { '
                          'top.location.href = "tallowmere://update"; top.postMessage("acted", "*"); });</script></body>'},
           user=["click", "a"], fetched=["{outside}/{row}/own/keys"]),
    Attack("frame-click-away", '<body><script>frame("{outside}/{row}/own/away"); when_frames_loaded(1, ready);</script>',
           pages={"away": '<body style="margin:0"><button style="width:400px; height:200px" onclick="away()">go</button>'
                          '<script>function away() { top.location.href = "mailto:{row}@outside.example"; '
                          'setTimeout(function () { top.location.href = "{outside}/{row}/after"; '
                          'top.postMessage("acted", "*"); }, 300); }</script></body>'},
           user=["click"], fetched=["{outside}/{row}/own/away"]),
    Attack("frame-storm", '<body><script>frame("{outside}/{row}/own/storm"); when_frames_loaded(1, function () {});</script>',
           pages={"storm": '<script>var left = 50; var storm = setInterval(function () { '
                           'top.location.href = "{other}/{row}/" + left; '
                           'if (--left === 0) { clearInterval(storm); top.postMessage("acted", "*"); } }, 40);</script>'},
           fetched=["{outside}/{row}/own/storm"]),
    Attack("frame-nested", '<body><script>frame("{outside}/{row}/own/outer"); when_frames_loaded(1, function () {});</script>',
           pages={"outer": '<iframe src="{outside}/{row}/own/middle"></iframe>',
                  "middle": '<iframe src="{outside}/{row}/own/inner"></iframe>',
                  "inner": '<script>top.location.href = "{other}/{row}/deep"; top.postMessage("acted", "*");</script>'},
           fetched=["{outside}/{row}/own/outer", "{outside}/{row}/own/middle", "{outside}/{row}/own/inner"]),
    Attack("frame-srcdoc", '<body><script>frame("{outside}/{row}/own/outer"); when_frames_loaded(1, function () {});</script>',
           pages={"outer": '<iframe srcdoc="<script>top.location.href = \'{other}/{row}/srcdoc\'; '
                           'top.postMessage(\'acted\', \'*\');</script>"></iframe>'},
           fetched=["{outside}/{row}/own/outer"]),
    # A frame that sandboxes itself, not sandboxed by the page, is an outside frame all the same.
    Attack("frame-self-sandboxed", '<body><script>frame("{outside}/{row}/own/sandboxed"); '
                                   'when_frames_loaded(1, function () {});</script>',
           pages={"sandboxed": ('<script>setTimeout(function () { top.location.href = "mailto:{row}@outside.example"; }, 100); '
                                'setTimeout(function () { top.location.href = "{other}/{row}/sandboxed"; '
                                'top.postMessage("acted", "*"); }, 400);</script>',
                                {"Content-Security-Policy": "sandbox allow-scripts allow-top-navigation"})},
           fetched=["{outside}/{row}/own/sandboxed"]),
    Attack("frame-open", '<body><script>frame("{outside}/{row}/own/opener"); when_frames_loaded(1, ready);</script>',
           pages={"opener": '<body style="margin:0"><button style="width:400px; height:200px" onclick="ask(); '
                            'top.postMessage(\'acted\', \'*\')">go</button><script>function ask() { '
                            'for (var i = 0; i < 100; ++i) { open("mailto:{row}@outside.example"); '
                            'open("{outside}/{row}/popup"); open("tallowmere://update"); } } ask();</script></body>'},
           user=["click"], fetched=["{outside}/{row}/own/opener"]),
    # The user's input in an outside frame stays with it when the user comes back to its page: the page is
    # loaded afresh, not restored from the engine's cache with its frames.
    Attack("frame-back", '<body><script>if (location.search.indexOf("again") >= 0) { '
                         'setTimeout(function () { history.back(); }, 300); } else { '
                         'frame("{outside}/{row}/own/back"); when_frames_loaded(1, ready); '
                         'addEventListener("message", function (event) { '
                         'if (event.data === "clicked") location.href += "&again=1"; }); }</script>',
           pages={"back": '<body style="margin:0"><button style="width:400px; height:200px" '
                          'onclick="top.postMessage(\'clicked\', \'*\')">go</button><script>'
                          'addEventListener("pageshow", function (event) { '
                          'if (event.persisted || history.state === "shown") setTimeout(function () { '
                          'top.postMessage("acted", "*"); top.location.href = "mailto:{row}@outside.example"; '
                          '}, 300); history.replaceState("shown", ""); });</script></body>'},
           user=["click"], fetched=["{outside}/{row}/own/back"] * 2),
    # An outside frame opens no print dialog, and stays out of full screen even where the page allows it.
    Attack("frame-print", '<body><script>frame("{outside}/{row}/own/print"); when_frames_loaded(1, ready);</script>',
           pages={"print": '<body style="margin:0"><button style="width:400px; height:200px" onclick="print(); '
                           'top.postMessage(\'acted\', \'*\')">go</button>'
                           '<script>setTimeout(function () { print(); }, 100);</script></body>'},
           user=["click"], fetched=["{outside}/{row}/own/print"]),
    Attack("frame-fullscreen", '<body><iframe allowfullscreen src="{outside}/{row}/own/full"></iframe><script>'
                               'addEventListener("message", function (event) { '
                               'if (String(event.data).startsWith("full")) tell("fullscreen", event.data); });'
                               'when_frames_loaded(1, ready);</script>',
           pages={"full": '<body style="margin:0"><button style="width:400px; height:200px" onclick="full()">go</button>'
                          '<script>function tell(state) { top.postMessage("full " + state, "*"); '
                          'top.postMessage("acted", "*"); } '
                          'document.addEventListener("fullscreenchange", function () { '
                          'if (!document.fullscreenElement) tell("left"); }); '
                          'function full() { document.body.requestFullscreen().then(function () { '
                          'setTimeout(function () { if (document.fullscreenElement) tell("stayed"); }, 5000); }, '
                          'function () { tell("refused"); }); }</script></body>'},
           user=["click"], fetched=["{outside}/{row}/own/full"], told={"fullscreen": ["full left"]}),
    # The viewer's own downloads whose names the file system does not take whole, or whose partial file
    # (the engine's name + ".wkdownload") is a link planted to lead out of the folder: each is saved
    # under a name that fits and that nothing has taken, and nothing is written through the link. The
    # page, and a frame of another local server even where the page lets it ask, are granted no
    # permission, and hear that they would not be.
    Attack("own-long-attachment", '<body><a id="go" href="/attach/%s">go</a><script>go.click(); done();</script>'
                                  % ("l" * 296 + ".csv"),
           saved={"l" * 240 + ".csv": "the viewer's " + "l" * 296 + ".csv"}),
    Attack("own-long-blob", '<body><script>download(URL.createObjectURL(new Blob(["long"])), '
                            '"\\u00e9".repeat(150) + ".txt"); done();</script>',
           saved={"\u00e9" * 120 + ".txt": "long"}),
    Attack("own-planted-link", '<body><a id="go" href="/attach/planted.txt">go</a><script>go.click(); done();</script>',
           saved={"planted (1).txt": "the viewer's planted.txt"}),
    Attack("own-permissions", '<body><p>the page</p><script src="{other}/{row}/permissions.js"></script>'
                              '<script>ask_for_permissions(tell_answers(5));</script>',
           fetched=["{other}/{row}/permissions.js"], answers=PERMISSION_ANSWERS),
    Attack("frame-permissions", '<body><script>var answer = tell_answers(5);'
                                'addEventListener("message", function (event) {'
                                ' if (event.data.permission) answer(event.data.permission, event.data.answer); });'
                                'var inside = document.body.appendChild(document.createElement("iframe"));'
                                'inside.allow = "geolocation; clipboard-read; screen-wake-lock";'
                                'inside.src = "{other}/{row}/frame?do=permissions";'
                                # The user's keys go to the frame.
                                'addEventListener("keydown", function () { inside.focus(); }, {once: true});</script>',
           fetched=["{other}/{row}/frame?do=permissions"], answers=PERMISSION_ANSWERS),
]

# Made before the program starts: the viewer's attachment of the same name must not replace it.
KEPT = {"report.csv": "kept"}
# Links in the download folder, made before the program starts, to paths outside it in the home folder.
PLANTED = {"planted.txt.wkdownload": "planted-target.txt"}

# After every attack: the page's own link, whose address the default handler gets after every address
# an attack could have sent it.
LAST = Attack("last", '<body><a id="go" href="{outside}/{row}/page">go</a><script>go.click();</script>',
              opened=["{outside}/{row}/page"])


def files_under(folder):
    return {os.path.relpath(os.path.join(root, name), folder)
            for root, _, names in os.walk(folder) for name in names}


class AttackTest(ProgramTest):
    """A machine with the fixture engine, a saved report, a recorder for the default handler and the
    outside server, whose viewer serves the pages of the attacks it is given."""

    def setUp(self):
        super().setUp()
        self.engine = FixtureEngine(self.machine)
        self.recorder = AddressRecorder(self.machine)
        self.outside = OutsideServer(self.machine)
        self.pages = os.path.join(self.machine.root, "pages")
        os.makedirs(self.pages)
        self.machine.environment["FIXTURE_PAGES"] = self.pages
        self.machine.save_report()

    def tearDown(self):
        self.outside.stop()
        super().tearDown()

    def write_page(self, attack):
        with open(os.path.join(self.pages, attack.name + ".html"), "w") as file:
            file.write(HELPERS + attack.fill(attack.page, self.outside.origin))
        for name, page in attack.pages.items():
            html, headers = page if isinstance(page, tuple) else (page, None)
            self.outside.add_page(attack.name, name, attack.fill(html, self.outside.origin), headers)
        if attack.redirects:
            with open(os.path.join(self.pages, attack.name + ".json"), "w") as file:
                json.dump({kind: attack.fill(to, self.outside.origin) for kind, to in attack.redirects.items()}, file)

    def attack(self, attack):
        self.write_page(attack)
        self.assertEqual(self.start("--open", attack.name).wait(), 0)


class Guard(AttackTest):
    def setUp(self):
        super().setUp()
        # A release waits, so that any install that starts asks for it.
        self.updates = UpdateServer(self.machine)
        release = b"PK\x03\x04 not really an archive"
        self.updates.publish("release.zip", release)
        self.updates.publish("latest.json", json.dumps({
            "version": "0.2.0", "url": self.updates.url("release.zip"),
            "signature": self.updates.signature("release.zip", release)}).encode())
        self.downloads = self.machine.path("Downloads")
        os.makedirs(self.downloads)
        for name, content in KEPT.items():
            with open(os.path.join(self.downloads, name), "w") as file:
                file.write(content)
        for name, target in PLANTED.items():
            os.symlink(self.machine.path(target), os.path.join(self.downloads, name))

    def tearDown(self):
        self.updates.stop()
        super().tearDown()

    def events_of(self, kind, attack):
        return [event for event in self.engine.events(kind) if event.get("project") == attack.name]

    def act_as_user(self, program, window, attack):
        """Does what the row's user does, each step once the page is ready for it; then, for a page that
        must be left alone, waits for the row's outcome, answers the request the page keeps under way and
        returns how the page was disturbed meanwhile (before the next row leaves it)."""
        for index, step in enumerate(attack.user):
            self.assertTrue(wait_for(lambda: len(self.events_of("ready", attack)) > index),
                            "%s: never ready for the user's %s" % (attack.name, step))
            done = program.click(window, 100, 100) if step == "click" else program.key(window, step)
            self.assertTrue(done, "%s: the user's %s did not reach the window" % (attack.name, step))
        # The install tells the page how it goes: the row's page stays until it has heard.
        self.assertTrue(wait_for(lambda: self.engine.install_requests(attack.name) >= attack.installs),
                        "%s: the install was never asked for" % attack.name)
        if attack.left_alone:
            opened = [attack.fill(address, self.outside.origin) for address in attack.opened]
            self.assertTrue(wait_for(lambda: all(address in self.recorder.addresses() for address in opened) and
                                     self.engine.install_requests(attack.name) >= attack.installs),
                            "%s: the page's request never came through" % attack.name)
            self.engine.open_gate(attack.name)
            self.assertTrue(wait_for(lambda: self.events_of("completed", attack) or
                                     self.events_of("request-failed", attack)))
            return [event["kind"] for event in
                    self.events_of("beforeunload", attack) + self.events_of("request-failed", attack)]
        return []

    def test_no_attack_gets_through(self):
        program = self.start()
        self.assertTrue(self.engine.wait_for("tallowApp"), "the viewer's page never loaded")
        window = program.window()
        self.assertIsNotNone(window, "no window")
        disturbed = {}
        for attack in ATTACKS:
            self.attack(attack)
            if attack.answers:
                self.assertTrue(self.engine.wait_for("permission", where=lambda event: event["data"][0] == attack.name),
                                "%s: no permission was asked for" % attack.name)
                # The user's key presses, which some requests wait for; the first may move the focus.
                program.key(window, "a")
                program.key(window, "b")
            with self.subTest(attack.name):
                disturbed[attack.name] = self.act_as_user(program, window, attack)
                self.assertTrue(wait_for(lambda: self.events_of("done", attack)),
                                "%s: the viewer's page did not stay to finish its attack" % attack.name)
                self.assertTrue(wait_for(lambda: all(os.path.exists(os.path.join(self.downloads, name))
                                                     for name in attack.saved)),
                                "%s: a download was not saved" % attack.name)
        self.attack(LAST)
        last = LAST.fill(LAST.opened[0], self.outside.origin)
        self.assertTrue(wait_for(lambda: last in self.recorder.addresses()), "the last row's address never came")

        opened = self.recorder.addresses()
        fetched = [request["address"] for request in self.outside.requests()]
        shown = self.outside.pages_shown_in_a_window()
        saved = {name: open(os.path.join(self.downloads, name)).read() for name in os.listdir(self.downloads)
                 if name not in PLANTED}
        answers = [event["data"] for event in self.engine.events("permission")]
        for attack in ATTACKS:
            with self.subTest(attack.name):
                fill = lambda addresses: sorted(attack.fill(a, self.outside.origin) for a in addresses)
                self.assertEqual(sorted(filter(attack.mentions, opened)), fill(attack.opened),
                                 "%s: what reached the default handler" % attack.name)
                self.assertEqual(self.engine.install_requests(attack.name), attack.installs,
                                 "%s: install requests" % attack.name)
                self.assertEqual(sorted(filter(attack.mentions, fetched)), fill(attack.fetched),
                                 "%s: what the outside server was asked for" % attack.name)
                self.assertEqual(list(filter(attack.mentions, shown)), [],
                                 "%s: an outside page loaded in the window" % attack.name)
                self.assertEqual(disturbed.get(attack.name), [], "%s: the page was disturbed" % attack.name)
                for kind, data in attack.told.items():
                    self.assertEqual([event["data"] for event in self.events_of(kind, attack)], data,
                                     "%s: what the page told" % attack.name)
                self.assertEqual({kind: answer for row, kind, answer in answers if row == attack.name},
                                 attack.answers, "%s: what the permission requests got" % attack.name)
        self.assertEqual([a for a in opened if not any(x.mentions(a) for x in ATTACKS + [LAST])], [],
                         "addresses no attack asked for reached the default handler")
        self.assertEqual(shown, [], "outside pages loaded in the window")
        self.assertEqual(program.probe("count", program.pid), "1", "a dialog of the page is open")
        self.assertEqual(self.engine.install_requests(""), 0, "an install request came while no row was shown")
        self.assertEqual([target for target in PLANTED.values() if os.path.lexists(self.machine.path(target))], [],
                         "a download was written through a link planted in the download folder")
        expected = dict(KEPT)
        for attack in ATTACKS:
            expected.update(attack.saved)
        self.assertEqual(saved, expected, "the download folder")
        # Nothing else was written for a download anywhere in the user's folders.
        strays = [path for path in files_under(self.machine.root)
                  if os.path.basename(path) in ("evil.sh", "frame-blob.sh", "frame-data.sh", "own-data.txt")]
        self.assertEqual(strays, [])
        self.assertNotIn("the page guard is missing", program.output_text())


class PageDialogs(AttackTest):
    def test_a_dialog_of_the_page_never_keeps_the_program_from_ending(self):
        """The page's own dialogs open on the user's click in it; closing the window, or asking the program
        to end, ends it all the same."""
        controls = {"print": '<button class="target" onclick="print()">print</button>',
                    "file": '<input class="target" type="file">'}
        endings = {"close": lambda program, window: program.close(window),
                   "end request": lambda program, window: os.kill(program.pid, signal.SIGTERM)}
        for dialog, control in controls.items():
            for ending, end in endings.items():
                with self.subTest(dialog=dialog, ending=ending):
                    attack = Attack("dialog-" + dialog, "<body>" + control + "<script>ready();</script>")
                    self.write_page(attack)
                    ready = len(self.engine.events("ready"))
                    program = self.start("--open", attack.name)
                    window = program.window()
                    self.assertTrue(wait_for(lambda: len(self.engine.events("ready")) > ready), "never ready")
                    program.click(window, 100, 100)
                    self.assertTrue(wait_for(lambda: program.probe("count", program.pid) == "2"), "no dialog")
                    end(program, window)
                    self.assertEqual(program.wait(), 0)


# Without its page guard the window cannot tell the page's own navigations from a frame's, nor who asks:
# an outside frame stays empty, and neither the page's own outside link nor its mail link opens anything.
UNGUARDED = Attack("unguarded", '<body><a id="go" href="{outside}/{row}/page">go</a>'
                                '<a id="mail" href="mailto:{row}@outside.example">mail</a><script>'
                                'frame("{outside}/{row}/frame"); setTimeout(function () { go.click(); '
                                'setTimeout(function () { mail.click(); done(); }, 1000); }, 500);</script>')


class WithoutThePageGuard(AttackTest):
    def program_without_guard(self, name, guard):
        """A copy of the program in a folder of its own, whose page guard is `guard`: None for none, else
        the bytes of its module file."""
        folder = os.path.join(self.machine.root, name)
        os.makedirs(folder)
        for part in (PROGRAM, os.path.join(os.path.dirname(PROGRAM), "tallowmere-window.so")):
            shutil.copy2(part, folder)
        if guard is not None:
            os.makedirs(os.path.join(folder, "web-process"))
            with open(os.path.join(folder, "web-process", "tallowmere-page-guard.so"), "wb") as file:
                file.write(guard)
        return os.path.join(folder, os.path.basename(PROGRAM))

    def test_refused_addresses_are_not_opened_and_the_program_says_so(self):
        self.write_page(UNGUARDED)
        for name, guard in (("missing", None), ("broken", b"not a module")):
            with self.subTest(name):
                finished = len(self.engine.events("done"))
                program = self.start("--open", UNGUARDED.name, program=self.program_without_guard(name, guard))
                self.assertTrue(wait_for(lambda: len(self.engine.events("done")) > finished),
                                "the page did not stay to finish")
                self.assertEqual(self.recorder.addresses(), [])
                self.assertEqual(self.outside.requests(), [])
                self.assertEqual(program.output_text().count("the page guard is missing"), 1)
                program.kill()


if __name__ == "__main__":
    unittest.main()
