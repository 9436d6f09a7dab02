// A real OpenSSH server on 127.0.0.1 for the browser tests that sign in to a "line PC" (the same
// rig the C++ deploy tests use): sshd runs inside a mount and process namespace of its own, so
// everything it starts dies with it, with a fresh host key, tmpfs over the folders an agent
// installs into, the account `velmorline` (with a password) added to copies of the account files,
// and stand-ins for `systemctl` and `sudo` first on its PATH. Only root can build it.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";

export const LINE_USER = "velmorline";
export const LINE_PASSWORD = "Line-PC pass 7";
const LINE_UID = "23917";

const quoted = (path) => `'${path}'`;

function systemctlScript(logs) {
  return `#!/bin/sh
# Stand-in for systemctl: records each call; cat prints the agent's unit, restart runs its
# ExecStart in the background, stop ends what restart started.
L=${quoted(logs)}
printf '%s\\n' "$*" >> "$L/systemctl.log"
unit=/etc/systemd/system/velmor-agent.service
stop_agent() {
  pid=$(cat "$L/agent.pid" 2>/dev/null)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  : > "$L/agent.pid"
}
case "$1" in
  cat)
    if [ "$2" = velmor-agent ] && [ -f "$unit" ]; then cat "$unit"; exit 0; fi
    echo "No files found for $2.service." >&2; exit 1 ;;
  restart|start)
    [ -f "$unit" ] || { echo "Unit $2.service not found." >&2; exit 5; }
    stop_agent
    command=$(sed -n 's/^ExecStart=//p' "$unit")
    sh -c "exec $command" < /dev/null >> "$L/agent.log" 2>&1 &
    echo $! > "$L/agent.pid"
    exit 0 ;;
  stop) stop_agent; exit 0 ;;
  *) exit 0 ;;
esac
`;
}

// A sudo that lets everything through, as for an account allowed without a password; it runs
// the command as the caller (the tmpfs folders are writable by everyone).
function sudoScript(logs) {
  return `#!/bin/sh
L=${quoted(logs)}
printf 'sudo %s\\n' "$*" >> "$L/sudo.log"
while [ $# -gt 0 ]; do
  case "$1" in
    -n|-k|-S) ;;
    -p) shift ;;
    --) shift; break ;;
    -*) echo "sudo: the stand-in takes -n, -k, -S and -p, not $1" >&2; exit 1 ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || exit 0
exec "$@"
`;
}

function setupScript(folder, logs) {
  return `#!/bin/sh
# Runs as pid 1 of the rig's namespace: its own folders, accounts, then sshd.
set -e
R=${quoted(folder)}
exec 2>> ${quoted(join(logs, "sshd.log"))}
for d in /opt /etc/systemd/system /var/lib/velmor /tmp; do
  mount -t tmpfs -o mode=1777 velmor-rig "$d"
done
mount -t tmpfs -o mode=0755 velmor-rig /home
mkdir -m 0700 /home/velmorline
chown ${LINE_UID}:${LINE_UID} /home/velmorline
mount -t tmpfs -o mode=0755 velmor-rig /run/sshd
for f in passwd shadow group; do mount --bind "$R/etc/$f" "/etc/$f"; done
exec /usr/sbin/sshd -D -E "$R/logs/sshd.log" -f "$R/sshd_config"
`;
}

function sshdConfig(folder, port) {
  return `ListenAddress 127.0.0.1:${port}
HostKey ${folder}/host_ed25519
PidFile none
UsePAM no
Subsystem sftp internal-sftp
StrictModes no
PermitRootLogin yes
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
AuthorizedKeysFile ${folder}/authorized_keys
PrintMotd no
LogLevel DEBUG1
SetEnv PATH=${folder}/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
`;
}

function withLine(text, line) {
  return (text.endsWith("\n") || text === "" ? text : text + "\n") + line + "\n";
}

// Whether something accepts connections at 127.0.0.1:`port`.
function listening(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

// Why the rig cannot be had here, or "" when it can.
export async function rigSkipReason(port) {
  if (process.getuid?.() !== 0) return "the SSH rig needs root (mount namespaces and sshd)";
  if (!existsSync("/usr/sbin/sshd")) return "the SSH rig needs the OpenSSH server (/usr/sbin/sshd)";
  if (await listening(port)) return `something already listens at 127.0.0.1:${port}`;
  return "";
}

// Starts sshd at 127.0.0.1:`port`; `stop()` ends it and everything it started, and removes its folder.
export async function startSshRig(port) {
  // Outside /tmp, which the namespace covers with its own tmpfs.
  const folder = mkdtempSync("/var/tmp/velmor-web-sshrig-");
  const logs = join(folder, "logs");
  for (const sub of ["bin", "etc", "logs"]) mkdirSync(join(folder, sub));
  chmodSync(folder, 0o755);
  chmodSync(logs, 0o1777);
  // The mount points the namespace covers must exist; both stay empty on this computer.
  mkdirSync("/var/lib/velmor", { recursive: true });
  mkdirSync("/run/sshd", { recursive: true });
  const hash = execFileSync("openssl", ["passwd", "-6", "-salt", "velmorrig", LINE_PASSWORD], { encoding: "utf8" }).trim();
  writeFileSync(join(folder, "etc", "passwd"), withLine(readFileSync("/etc/passwd", "utf8"), `${LINE_USER}:x:${LINE_UID}:${LINE_UID}::/home/${LINE_USER}:/bin/sh`), { mode: 0o644 });
  writeFileSync(join(folder, "etc", "group"), withLine(readFileSync("/etc/group", "utf8"), `${LINE_USER}:x:${LINE_UID}:`), { mode: 0o644 });
  writeFileSync(join(folder, "etc", "shadow"), withLine(readFileSync("/etc/shadow", "utf8"), `${LINE_USER}:${hash}:20000:0:99999:7:::`), { mode: 0o600 });
  writeFileSync(join(folder, "bin", "systemctl"), systemctlScript(logs), { mode: 0o755 });
  writeFileSync(join(folder, "bin", "sudo"), sudoScript(logs), { mode: 0o755 });
  writeFileSync(join(folder, "setup.sh"), setupScript(folder, logs), { mode: 0o700 });
  writeFileSync(join(folder, "authorized_keys"), "", { mode: 0o644 });
  writeFileSync(join(folder, "sshd_config"), sshdConfig(folder, port), { mode: 0o600 });
  // The account signed in as writes them too (modes given here, past the umask).
  for (const file of ["systemctl.log", "sudo.log", "agent.log", "agent.pid"]) {
    writeFileSync(join(logs, file), "");
    chmodSync(join(logs, file), 0o666);
  }
  execFileSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-C", "velmor-web-rig-host", "-f", join(folder, "host_ed25519")]);

  const child = spawn(
    "setpriv",
    ["--pdeathsig", "KILL", "unshare", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc", "--propagation", "private", "/bin/sh", join(folder, "setup.sh")],
    { stdio: "ignore" },
  );
  const ended = new Promise((resolve) => child.on("exit", resolve));
  const stop = async () => {
    // unshare ignores SIGTERM while its child runs; the namespace ends with its pid 1.
    try {
      const children = readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, "utf8").trim().split(/\s+/);
      for (const pid of children) if (pid) process.kill(Number(pid), "SIGKILL");
    } catch {
      // Already gone.
    }
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    await ended;
    rmSync(folder, { recursive: true, force: true });
  };
  const deadline = Date.now() + 10_000;
  while (!(await listening(port))) {
    if (Date.now() > deadline || child.exitCode !== null) {
      const log = existsSync(join(logs, "sshd.log")) ? readFileSync(join(logs, "sshd.log"), "utf8") : "";
      await stop();
      throw new Error(`sshd did not start: ${log}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { port, stop, log: () => readFileSync(join(logs, "sshd.log"), "utf8") + readFileSync(join(logs, "agent.log"), "utf8") };
}
