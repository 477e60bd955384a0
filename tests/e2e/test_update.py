"""The update service end to end: the check tells the viewer's page, and the install the page asks for
reports its progress and its failures there."""

import json
import unittest

from harness import FixtureEngine, ProgramTest, UpdateServer


class Update(ProgramTest):
    def setUp(self):
        super().setUp()
        self.engine = FixtureEngine(self.machine)
        self.server = UpdateServer(self.machine)
        self.machine.save_report()

    def tearDown(self):
        self.server.stop()
        super().tearDown()

    def publish_manifest(self, **members):
        self.server.publish("latest.json", json.dumps(members).encode())

    def test_a_newer_release_is_announced_before_the_status(self):
        release = b"PK\x03\x04 not really an archive"
        self.server.publish("release.zip", release)
        self.publish_manifest(version="v0.2.0", notes="Faster start", extension=7, url=self.server.url("release.zip"),
                              signature=self.server.signature("release.zip", release))
        # The manifest is held back until the viewer's page has loaded, so that the check's own calls
        # reach that page (a page that loads later is told by the page-load handler instead).
        self.machine.environment["TALLOWMERE_UPDATE_URL"] = self.server.url("latest.json", held=True)
        self.start()
        loaded = self.engine.wait_for("tallowApp")
        self.assertTrue(loaded, "the viewer's page was never told the status")
        self.assertEqual(loaded[0]["data"]["check"], "checking")
        self.server.open_gate()

        status = self.engine.wait_for("tallowApp", where=lambda call: call["data"]["check"] == "update")
        told = self.engine.wait_for("tallowUpdate")
        self.assertTrue(status and told, self.engine.events())
        self.assertEqual(status[0]["data"], {"check": "update", "version": "0.1.6"})
        self.assertEqual([call["data"] for call in told],
                         [{"extension": None, "notes": "Faster start", "version": "0.2.0"}])
        # Both went to the one page load, which counts the calls it receives.
        self.assertEqual(len(self.engine.events("request")), 1)
        self.assertLess(told[0]["order"], status[0]["order"])
        self.assertIn("/held/latest.json", self.server.requests())

    def test_the_running_version_is_current(self):
        self.publish_manifest(version="0.1.6", url=self.server.url("none"), signature="x")
        self.start()
        self.assertTrue(self.engine.wait_for("tallowApp", where=lambda e: e["data"]["check"] == "current"))
        self.assertEqual(self.engine.events("tallowUpdate"), [])

    def test_a_failed_download_and_a_second_request(self):
        self.publish_manifest(version="0.2.0", url=self.server.url("missing.zip"), signature="c2ln")
        self.start("--open", "install-twice")
        self.assertTrue(self.engine.wait_for_install_progress(3), self.engine.events("tallowUpdate"))
        told = self.engine.install_progress()
        waiting = {"state": "failed", "error": "No update is waiting."}
        self.assertEqual(told.count(waiting), 1)
        self.assertEqual([message for message in told if message != waiting], [
            {"state": "downloading"},
            {"error": "`Download request failed with status: 404 Not Found`", "state": "failed"},
        ])

    def test_a_release_signed_with_another_key_is_refused(self):
        release = b"PK\x03\x04 not really an archive"
        self.server.publish("release.zip", release)
        self.publish_manifest(version="0.2.0", url=self.server.url("release.zip"),
                              signature=self.server.signature("release.zip", release))
        self.start("--open", "install")
        self.assertTrue(self.engine.wait_for_install_progress(3), self.engine.events("tallowUpdate"))
        self.assertEqual(self.engine.install_progress(), [
            {"state": "downloading"},
            {"state": "installing"},
            {"error": "The signature was created with a different key than the one provided", "state": "failed"},
        ])


if __name__ == "__main__":
    unittest.main()
