// The account a dialog signs in to another computer with: its user and a password that is held
// only for the one run it is typed for.
export interface AccountFieldsProps {
  userLabel: string;
  user: string;
  onUser: (user: string) => void;
  password: string;
  onPassword: (password: string) => void;
}

export function AccountFields({ userLabel, user, onUser, password, onPassword }: AccountFieldsProps) {
  return (
    <>
      <label>
        {userLabel}
        <input value={user} autoComplete="username" onChange={(event) => onUser(event.target.value)} />
      </label>
      <label>
        Password
        <input type="password" value={password} autoComplete="current-password" onChange={(event) => onPassword(event.target.value)} />
      </label>
    </>
  );
}
