// How to set Velmor up on another computer by hand, when it cannot be installed from here.
import { Button, Dialog } from "../ui/index.ts";

export function HandSetupDialog({ address, onClose }: { address?: string; onClose: () => void }) {
  return (
    <Dialog
      title={`Set up Velmor there by hand${address ? ` (${address})` : ""}`}
      className="target-dialog"
      onClose={onClose}
      actions={<Button onClick={onClose}>Close</Button>}
    >
        <ol>
          <li>Copy this computer's program file to the other computer.</li>
          <li>
            There, in an administrator console, run <code>velmor agent install</code>. It registers the agent to start with
            that computer and restart if it stops, opens its port in the Windows firewall, and prints the computer's
            addresses.
          </li>
          <li>Then Check its address here, and Connect with an administrator's user and password.</li>
        </ol>
        <p>Or turn SSH on there, and Check again; it is then listed with Install Velmor:</p>
        <ul>
          <li>
            On Windows, the OpenSSH Server optional feature, or in an administrator PowerShell:{" "}
            <code>Add-WindowsCapability -Online -Name OpenSSH.Server~~~~0.0.1.0</code>, <code>Start-Service sshd</code> and{" "}
            <code>Set-Service sshd -StartupType Automatic</code>.
          </li>
          <li>On Linux, the distribution's OpenSSH server package.</li>
        </ul>
    </Dialog>
  );
}
