#!/usr/bin/env python3
"""Drives the built program through the accessibility bus, as a screen reader sees it.

accessibility-walk.py PROGRAM [--screenshot PNG]

Starts Xvfb and a private D-Bus session with the accessibility bus, opens a generated movie with
an .srt beside it, and with pyatspi:
  - walks the movie window, its pop-ups and menus, the inspector, the export queue window, each
    Preferences pane, the style editor, the colour panel, the welcome and about windows, and fails
    on every showing control a user can act on that has no name;
  - presses the play/pause button, seeks by setting the Time slider's value, picks a subtitle
    track from the menu, and checks what the accessible tree then says;
  - opens each pop-up of the control bar and finds it among the application's children.
Exits 77 when the machine cannot run it (no Xvfb, dbus-run-session, ffmpeg or pyatspi).
LUMIVANE_ATSPI_DUMP=1 prints every object it walks.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOTAL_SECONDS = 55


def find_pyatspi_python():
    """The interpreter that has pyatspi: this one, else the system's own."""
    try:
        import pyatspi  # noqa: F401
        return sys.executable
    except ImportError:
        pass
    system = '/usr/bin/python3'
    if os.access(system, os.X_OK) and subprocess.run(
            [system, '-c', 'import pyatspi'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        return system
    return None


def skip(reason):
    print('SKIP: ' + reason + ' (scripts/bootstrap.sh installs it)')
    sys.exit(SKIP)


def run_ffmpeg(args):
    subprocess.run(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-y'] + args, check=True, timeout=30)


def make_movie(folder):
    movie = os.path.join(folder, 'Walk Movie.mp4')
    run_ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=12',
                '-f', 'lavfi', '-i', 'sine=frequency=440:duration=12',
                '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', movie])
    with open(os.path.join(folder, 'Walk Movie.srt'), 'w', encoding='utf-8') as srt:
        srt.write('1\n00:00:00,500 --> 00:00:05,000\nFirst cue\n\n2\n00:00:06,000 --> 00:00:11,000\nSecond cue\n\n')
    return movie


def start_xvfb():
    """An Xvfb on a display it picks itself; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = b''
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not number.endswith(b'\n'):
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        xvfb.wait()
        raise RuntimeError('Xvfb did not start')
    return xvfb, ':' + number.decode().strip()


def outer(program, screenshot):
    for tool in ('Xvfb', 'dbus-run-session', 'ffmpeg'):
        if not shutil.which(tool):
            skip(tool + ' is not installed')
    python = find_pyatspi_python()
    if not python:
        skip('pyatspi is not installed')
    if not os.access(program, os.X_OK):
        print('FAIL: no program at ' + program)
        return 1

    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix='lumivane-atspi-') as folder:
        movie = make_movie(folder)
        xvfb, display = start_xvfb()
        env = dict(os.environ)
        for name in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS',
                     'NO_AT_BRIDGE', 'SESSION_MANAGER'):
            env.pop(name, None)
        env['DISPLAY'] = display
        # A bus session of its own: the activated accessibility bus and registry share its
        # process group and end with it.
        inner_command = ['dbus-run-session', '--', python, os.path.abspath(__file__), '--inner', program, movie, folder]
        if screenshot:
            inner_command += ['--screenshot', screenshot]
        session = subprocess.Popen(inner_command, env=env, start_new_session=True)
        try:
            code = session.wait(timeout=TOTAL_SECONDS - (time.monotonic() - started))
        except subprocess.TimeoutExpired:
            print('FAIL: the walk did not finish in %d s' % TOTAL_SECONDS)
            code = 1
        finally:
            for process in (session, xvfb):
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
    print('accessibility walk took %.1f s' % (time.monotonic() - started))
    return code


# ---- inside the bus session ---------------------------------------------------------------------

def inner(program, movie, folder, screenshot):
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
    import pyatspi

    # Calls into a program that hangs fail instead of waiting for D-Bus's own 25 s.
    Atspi.set_timeout(5000, 10000)

    actionable = {
        pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
        pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY,
        pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM,
        pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_MENU,
    }
    offenders = []
    failures = []

    env = dict(os.environ)
    for name in ('config', 'data', 'cache', 'runtime', 'home'):
        os.makedirs(os.path.join(folder, name), mode=0o700, exist_ok=True)
    env.update({
        'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1',
        'QT_ACCESSIBILITY': '1',
        'QT_QPA_PLATFORM': 'xcb',
        'LUMIVANE_CONFIG_DIR': os.path.join(folder, 'config'),
        'XDG_CONFIG_HOME': os.path.join(folder, 'config'),
        'XDG_DATA_HOME': os.path.join(folder, 'data'),
        'XDG_CACHE_HOME': os.path.join(folder, 'cache'),
        'XDG_RUNTIME_DIR': os.path.join(folder, 'runtime'),
        'HOME': os.path.join(folder, 'home'),
        'LUMIVANE_AUDIO_OUTPUT': 'null',
    })
    log_path = os.path.join(folder, 'program.log')
    log = open(log_path, 'w')
    process = subprocess.Popen([program, movie], env=env, stdout=log, stderr=subprocess.STDOUT)
    quit_by_menu = False

    def program_log():
        log.flush()
        with open(log_path, errors='replace') as f:
            return f.read()[-4000:]

    from gi.repository import GLib

    def pump_events():
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def wait_for(what, probe, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            pump_events()
            if process.poll() is not None:
                raise RuntimeError('the program ended (code %s) while waiting for %s\n%s'
                                   % (process.returncode, what, program_log()))
            try:
                value = probe()
            except Exception:  # the tree changes under us while it is built
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise RuntimeError('timed out waiting for ' + what)
            time.sleep(0.1)

    def children(acc):
        try:
            return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
        except Exception:
            return []

    def showing(acc):
        return acc.getState().contains(pyatspi.STATE_SHOWING)

    def label(acc):
        return '%s %r' % (acc.getRoleName(), acc.name or '')

    def find(root, predicate):
        stack = [root]
        while stack:
            acc = stack.pop()
            if acc is None:
                continue
            if acc is not root and not showing(acc):
                continue
            if predicate(acc):
                return acc
            stack.extend(reversed(children(acc)))
        return None

    def by_role_name(role, name):
        return lambda acc: acc.getRole() == role and (acc.name or '') == name

    def check_names(root, where):
        """Every showing control a user can act on below root has a name."""
        seen = 0
        stack = [(root, where)]
        while stack:
            acc, path = stack.pop()
            if acc is None or not showing(acc):
                continue
            role = acc.getRole()
            if os.environ.get('LUMIVANE_ATSPI_DUMP'):
                print('   ' + path)
            if role in actionable or (role == pyatspi.ROLE_TEXT and acc.getState().contains(pyatspi.STATE_EDITABLE)):
                seen += 1
                if not (acc.name or '').strip():
                    offenders.append('%s at %s' % (acc.getRoleName(), path))
            for index, child in reversed(list(enumerate(children(acc)))):
                if child is not None:
                    stack.append((child, '%s > %s[%d]' % (path, label(child), index)))
        print('checked %d controls in %s' % (seen, where))
        return seen

    def do_action(acc, *names):
        action = acc.queryAction()
        available = [action.getName(i) for i in range(action.nActions)]
        for name in names:
            for i, candidate in enumerate(available):
                if candidate.lower() == name.lower():
                    return action.doAction(i)
        raise RuntimeError('%s has none of the actions %s (it has %s)' % (label(acc), names, available))

    def top_menus(frame):
        bar = find(frame, lambda acc: acc.getRole() == pyatspi.ROLE_MENU_BAR)
        return [item for item in children(bar) if item is not None] if bar else []

    def open_menu(item):
        """Opens the menu of a menu bar or menu entry; returns the menu once it shows."""
        do_action(item, 'ShowMenu', 'Press')
        return wait_for('the menu %r to open' % item.name,
                        lambda: next((c for c in children(item) if c is not None and showing(c)), None), 5)

    def close_menu(item):
        menu = next((c for c in children(item) if c is not None and showing(c)), None)
        if menu is not None:
            do_action(item, 'ShowMenu', 'Press')
            wait_for('the menu %r to close' % item.name, lambda: not showing(menu), 5)

    def menu_entry(menu, name):
        return next((c for c in children(menu) if c is not None and c.name == name), None)

    def open_path(frame, path):
        """Opens the menus along path (menu titles) and returns (menu bar entry, last menu).
        A menu fills as it opens: one without the next entry yet is opened again."""
        def attempt():
            bar_item = next((m for m in top_menus(frame) if m.name == path[0]), None)
            if bar_item is None:
                return None
            menu = open_menu(bar_item)
            for title in path[1:]:
                entry = menu_entry(menu, title)
                if entry is None:
                    close_menu(bar_item)
                    return None
                menu = open_menu(entry) if entry.childCount > 0 else entry
            return bar_item, menu
        return wait_for('the menu entry ' + ' > '.join(path), attempt, 10)

    def choose(frame, path):
        """Presses the menu entry at path (menu titles, then the entry) as a user picks it."""
        bar_item, entry = open_path(frame, path)
        if not entry.getState().contains(pyatspi.STATE_ENABLED):
            raise RuntimeError('the menu entry %s is disabled' % ' > '.join(path))
        do_action(entry, 'Press')
        close_menu(bar_item)

    def shown_windows(app):
        return [w for w in children(app) if w is not None and showing(w)]

    def new_window(app, before, what):
        """The window that shows now and did not before."""
        known = {w.path for w in before}
        return wait_for(what, lambda: next((w for w in shown_windows(app) if w.path not in known), None), 10)

    try:
        desktop = pyatspi.Registry.getDesktop(0)

        def our_app():
            for app in children(desktop):
                if app is not None and app.get_process_id() == process.pid:
                    return app
            return None

        app = wait_for('the program on the accessibility bus', our_app, 20)
        app.set_cache_mask(Atspi.Cache.NONE)
        movie_title = os.path.splitext(os.path.basename(movie))[0]
        frame = wait_for('the movie window', lambda: next(
            (w for w in shown_windows(app) if movie_title in (w.name or '')), None), 10)

        # The player starts by itself: then the play/pause button offers to pause.
        play_pause = wait_for('the play/pause button to say Pause', lambda: find(
            frame, by_role_name(pyatspi.ROLE_PUSH_BUTTON, 'Pause')), 15)
        if screenshot:
            time.sleep(1.5)
            run_ffmpeg(['-f', 'x11grab', '-video_size', '1280x800', '-i', os.environ['DISPLAY'],
                        '-frames:v', '1', screenshot])
        do_action(play_pause, 'Press')
        try:
            wait_for('the button to say Play once pressed', lambda: play_pause.name == 'Play', 5)
        except RuntimeError as error:
            failures.append('play/pause: %s; it says %r' % (error, play_pause.name))

        check_names(frame, label(frame))

        # The Time slider set through its value interface seeks the paused movie there: the
        # elapsed time says so.
        slider = find(frame, by_role_name(pyatspi.ROLE_SLIDER, 'Time'))
        if slider is None:
            failures.append('no Time slider in the movie window')
        else:
            slider.queryValue().currentValue = 7000
            try:
                wait_for('the elapsed time to say 0:00:07', lambda: find(
                    frame, lambda acc: acc.getRole() == pyatspi.ROLE_LABEL and acc.name == '0:00:07'), 5)
            except RuntimeError as error:
                labels = []
                find(frame, lambda acc: labels.append(acc.name) if acc.getRole() == pyatspi.ROLE_LABEL else False)
                failures.append('seeking through the Time slider: %s; the labels say %s' % (error, labels))

        # A subtitle track chosen from the menu is the checked one afterwards.
        choose(frame, ['Subtitles', 'Subtitle Track', 'Off'])
        subtitles, tracks = open_path(frame, ['Subtitles', 'Subtitle Track'])
        entries = [c for c in children(tracks) if c is not None and c.getRole() != pyatspi.ROLE_SEPARATOR]
        checked = [c.name for c in entries if c.getState().contains(pyatspi.STATE_CHECKED)]
        if checked != ['Off']:
            failures.append('after choosing Subtitles > Subtitle Track > Off the checked entries are %s of %s'
                            % (checked, [c.name for c in entries]))
        check_names(tracks, 'menu Subtitles > Subtitle Track')
        close_menu(subtitles)

        # The pop-ups of the control bar, one at a time, found among the application's children as
        # a screen reader lists its windows, and closed with Escape as a user does.
        for name in ('Audio and Subtitles', 'Movie Information', 'Volume', 'Subtitle Offset and Title-Safe Area'):
            button = find(frame, by_role_name(pyatspi.ROLE_PUSH_BUTTON, name))
            if button is None:
                failures.append('no %r button in the movie window' % name)
                continue
            before = shown_windows(app)
            do_action(button, 'Press')
            try:
                popup = new_window(app, before, 'the %r pop-up among the application\'s children' % name)
            except RuntimeError as error:
                failures.append(str(error))
                Atspi.generate_keyboard_event(0xff1b, None, Atspi.KeySynthType.SYM)  # Escape
                continue
            if popup.parent is None or popup.parent.getRole() != pyatspi.ROLE_APPLICATION:
                failures.append('the %r pop-up does not name the application as its parent' % name)
            check_names(popup, '%s pop-up %s' % (name, label(popup)))
            if name == 'Audio and Subtitles':
                # The current tracks, the one chosen from the menu among them, say so.
                rows = find(popup, lambda acc: acc.getRole() == pyatspi.ROLE_LIST)
                said = [row.name for row in children(rows) if row is not None and row.description == 'Selected']
                if said != ['Track 1', 'Off']:
                    failures.append('the rows of the Audio and Subtitles pop-up said to be selected are %s, '
                                    'not the current audio track and Off' % said)
            Atspi.generate_keyboard_event(0xff1b, None, Atspi.KeySynthType.SYM)  # Escape
            wait_for('the %r pop-up to close' % name, lambda: not showing(popup), 5)
        # Each menu of the menu bar, with its submenus, open one at a time.
        def check_menu(item, path):
            menu = open_menu(item)
            check_names(menu, path)
            for entry in children(menu):
                if entry is not None and entry.childCount > 0 and entry.getState().contains(pyatspi.STATE_ENABLED):
                    check_menu(entry, '%s > %s' % (path, label(entry)))
            close_menu(item)

        for bar_item in top_menus(frame):
            check_menu(bar_item, '%s > %s' % (label(frame), label(bar_item)))

        # The movie inspector.
        before = shown_windows(app)
        choose(frame, ['Window', 'Show Movie Inspector'])
        inspector = new_window(app, before, 'the movie inspector')
        check_names(inspector, label(inspector))

        # The export queue window, which an export opens, with the export of this movie in it.
        before = shown_windows(app)
        choose(frame, ['Export', 'H.264 480p'])
        queue = new_window(app, before, 'the export queue window')
        check_names(queue, label(queue))

        # Preferences, one pane after the other through its tool bar.
        before = shown_windows(app)
        choose(frame, ['Edit', 'Preferences…'])
        preferences = new_window(app, before, 'the Preferences window')
        for pane in ('General', 'Audio', 'Search', 'Updates', 'Subtitles'):
            button = wait_for('the %s tool bar button' % pane, lambda: find(
                preferences, lambda acc: acc.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
                                                           pyatspi.ROLE_CHECK_BOX) and acc.name == pane), 5)
            do_action(button, 'Press', 'Toggle')
            wait_for('the %s pane to be chosen' % pane, lambda: button.getState().contains(pyatspi.STATE_CHECKED), 5)
            check_names(preferences, '%s (%s pane)' % (label(preferences), pane))

        # The style editor, opened from the Subtitles pane.
        add = wait_for('the Add Style button', lambda: find(
            preferences, by_role_name(pyatspi.ROLE_PUSH_BUTTON, 'Add Style')), 5)
        before = shown_windows(app)
        do_action(add, 'Press')
        editor = new_window(app, before, 'the style editor')
        check_names(editor, label(editor))
        cancel = find(editor, by_role_name(pyatspi.ROLE_PUSH_BUTTON, 'Cancel'))
        if cancel is None:
            failures.append('the style editor has no Cancel button')
        else:
            do_action(cancel, 'Press')
            wait_for('the style editor to close', lambda: not showing(editor) or editor.name is None, 5)

        # Windows of the menus that hold controls of their own.
        for path in (['Subtitles', 'Show Colors'], ['Window', 'Welcome to Lumivane'], ['Help', 'About Lumivane']):
            before = shown_windows(app)
            choose(frame, path)
            window = new_window(app, before, 'the window of ' + ' > '.join(path))
            check_names(window, '%s (%s)' % (label(window), ' > '.join(path)))

        # The export queue again once the export ended: its row shows its other buttons.
        clear = find(queue, by_role_name(pyatspi.ROLE_PUSH_BUTTON, 'Clear'))
        wait_for('the export to end', lambda: clear.getState().contains(pyatspi.STATE_ENABLED), 20)
        check_names(queue, '%s (ended)' % label(queue))

        # File > Quit ends the program with all these windows open.
        choose(frame, ['File', 'Quit'])
        try:
            process.wait(timeout=10)
            quit_by_menu = True
        except subprocess.TimeoutExpired:
            failures.append('File > Quit left the program running')
        if quit_by_menu:
            # What was open at the quit is written down for the next launch.
            with open(os.path.join(folder, 'config', 'Lumivane.conf'), errors='replace') as conf:
                settings = conf.read()
            if 'inspectorWindowVisible=true' not in settings:
                failures.append('File > Quit did not write down the open inspector')
            if os.path.basename(movie).replace(' ', '') not in settings.replace(' ', '').replace('\\x20', ''):
                failures.append('File > Quit did not write down the movie window')
    except Exception as error:
        failures.append('%s: %s' % (type(error).__name__, error))
    finally:
        alive = quit_by_menu or process.poll() is None
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            failures.append('the program did not end within 10 s of SIGTERM')
        if not alive:
            failures.append('the program ended by itself with code %s' % process.returncode)
        if quit_by_menu and process.returncode != 0:
            failures.append('File > Quit ended the program with code %s' % process.returncode)
        log.close()

    for offender in offenders:
        print('UNNAMED: ' + offender)
    for failure in failures:
        print('FAIL: ' + failure)
    if offenders or failures:
        print('--- program output ---')
        with open(log_path, errors='replace') as f:
            print(f.read()[-4000:])
        return 1
    print('every control a user can act on has a name')
    return 0


def main(argv):
    screenshot = None
    if '--screenshot' in argv:
        index = argv.index('--screenshot')
        screenshot = os.path.abspath(argv[index + 1])
        del argv[index:index + 2]
    if len(argv) == 5 and argv[1] == '--inner':
        return inner(argv[2], argv[3], argv[4], screenshot)
    if len(argv) != 2:
        print(__doc__)
        return 2
    return outer(os.path.abspath(argv[1]), screenshot)


if __name__ == '__main__':
    sys.exit(main(list(sys.argv)))
