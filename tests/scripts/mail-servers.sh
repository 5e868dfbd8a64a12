#!/usr/bin/env bash
# Starts or stops the mail servers the tests use, all on 127.0.0.1 with ports chosen at start:
#   Dovecot: IMAP, IMAPS, POP3, POP3S (USER/PASS, SASL PLAIN and LOGIN; Debian's Dovecot has
#            no NTLM);
#   SMTP (tests/scripts/smtp_server.py): plain, STARTTLS and implicit TLS.
# Usage: mail-servers.sh start|stop STATE_DIR
# Everything (ports.env, cert.pem/key.pem, users files, the Maildir homes, the SMTP spool, logs
# and pid files) lives in a private folder under /tmp, which STATE_DIR/mail links to: started as
# root, Dovecot works on the mailboxes as nobody, who may not enter the folder the build sits in
# (a home of mode 0700, for one). Stopping removes that folder and the link.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state folder}
link="$state/mail"
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
# Debian keeps dovecot in /usr/sbin, which an ordinary user's PATH lacks.
PATH="$PATH:/usr/sbin:/sbin"

stop_servers() { # folder
    local dir=$1 base alive pid
    [[ -d $dir ]] || return 0
    base=""
    [[ -f $dir/dovecot.conf ]] && base=$(sed -n 's/^base_dir = //p' "$dir/dovecot.conf")
    if [[ -n $base && -f $base/master.pid ]]; then
        kill "$(cat "$base/master.pid")" 2>/dev/null || true
    fi
    if [[ -f $dir/smtp.pid ]]; then
        kill "$(cat "$dir/smtp.pid")" 2>/dev/null || true
        rm -f "$dir/smtp.pid"
    fi
    # Wait until Dovecot has released its ports and sockets (bounded: it may be stuck).
    for _ in $(seq 1 300); do
        alive=0
        if [[ -n $base ]] && pid=$(cat "$base/master.pid" 2>/dev/null) && kill -0 "$pid" 2>/dev/null; then alive=1; fi
        [[ $alive == 0 ]] && break
        sleep 0.1
    done
}

# Stops what the link points to and removes both. Only a folder this script made is removed.
stop_all() {
    if [[ -L $link ]]; then
        local target
        target=$(readlink "$link")
        stop_servers "$target"
        if [[ $target == /tmp/corvane-mail.* && -d $target ]]; then
            discard "$target"
        fi
        rm -f "$link"
    elif [[ -d $link ]]; then
        stop_servers "$link" # state left by an older layout, kept in the build tree
        rm -rf "$link"
    fi
}

# Removing large mailboxes takes long on a busy machine: the folder is renamed out of the way
# at once and deleted in the background, together with any left by an interrupted deletion.
discard() { # folder under /tmp
    local gone
    gone=$(mktemp -d /tmp/corvane-mail-gone.XXXXXXXX)
    mv "$1" "$gone/"
    setsid rm -rf /tmp/corvane-mail-gone.* < /dev/null > /dev/null 2>&1 &
}

if [[ $action == stop ]]; then
    stop_all
    exit 0
fi

mkdir -p "$state"
stop_all
dir=$(mktemp -d /tmp/corvane-mail.XXXXXXXX)
# Others may pass through (Dovecot's mail user, nobody, as root) but not list it.
chmod 711 "$dir"
ln -s "$dir" "$link"
# A start that fails half-way says why, and leaves nothing running and nothing behind.
failed() {
    echo "mail servers did not start" >&2
    for log in "$dir"/*.log; do
        [[ -s $log ]] && { echo "== $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    stop_all
}
trap failed ERR
mkdir -p "$dir/run" "$dir/state" "$dir/home" "$dir/spool"

# Free ports: bind them all at once so no two are the same, then release them.
read -r smtp_plain smtp_starttls smtp_tls imap imaps pop3 pop3s < <(
    "$python" - <<'PY'
import socket
socks = []
for _ in range(7):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
chmod 600 "$dir/key.pem"

# The mailbox password (any user name) and one SMTP user, with passwords made up here.
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
smtp_password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
echo "sender@example.org:$smtp_password" > "$dir/smtp-users"
chmod 600 "$dir/smtp-users"

if [[ $(id -u) == 0 ]]; then
    chown nobody:nogroup "$dir/home"
    userdb_ids="uid=nobody gid=nogroup"
    users_block=""
    no_chroot=""
else
    userdb_ids="uid=$(id -u) gid=$(id -g)"
    users_block="default_login_user = $(id -un)
default_internal_user = $(id -un)
default_internal_group = $(id -gn)"
    # Only root may chroot: the login and anvil processes run where they are.
    no_chroot="  chroot ="
fi

write_conf() { # file base state mechanisms protocols listeners
    cat > "$1" <<CONF
base_dir = $2
state_dir = $3
instance_name = corvane-test-$(basename "$1" .conf)-$$
log_path = $dir/$(basename "$1" .conf).log
protocols = $5
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
# Tests log in wrongly on purpose: no delays or growing penalties after failed logins.
auth_failure_delay = 0
login_trusted_networks = 127.0.0.1/32
service anvil {
$no_chroot
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
auth_mechanisms = $4
$users_block
# Every user name exists and has the same password, so that a test can take a fresh mailbox
# by choosing a new name.
passdb {
  driver = static
  args = password=$password
}
userdb {
  driver = static
  args = $userdb_ids home=$dir/home/%u allow_all_users=yes
}
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
  separator = /
  mailbox Sent {
    special_use = \\Sent
    auto = subscribe
  }
}
$6
CONF
}

write_conf "$dir/dovecot.conf" "$dir/run" "$dir/state" "plain login" "imap pop3" "
service imap-login {
$no_chroot
  inet_listener imap {
    port = $imap
  }
  inet_listener imaps {
    port = $imaps
    ssl = yes
  }
}
service pop3-login {
$no_chroot
  inet_listener pop3 {
    port = $pop3
  }
  inet_listener pop3s {
    port = $pop3s
    ssl = yes
  }
}"

chmod 600 "$dir/dovecot.conf"
dovecot -c "$dir/dovecot.conf" < /dev/null > "$dir/dovecot-start.log" 2>&1

setsid "$python" "$here/smtp_server.py" --plain-port "$smtp_plain" --starttls-port "$smtp_starttls" \
    --tls-port "$smtp_tls" --cert "$dir/cert.pem" --key "$dir/key.pem" --users "$dir/smtp-users" \
    --spool "$dir/spool" --ready-file "$dir/smtp.pid" > "$dir/smtp.log" 2>&1 < /dev/null &

wait_port() {
    # Bounded generously: a loaded machine may take long to start Dovecot.
    for _ in $(seq 1 600); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "port $1 did not open" >&2
    return 1
}
for p in $smtp_plain $smtp_starttls $smtp_tls $imap $imaps $pop3 $pop3s; do wait_port "$p"; done

cat > "$dir/ports.env.tmp" <<ENV
smtp_plain=$smtp_plain
smtp_starttls=$smtp_starttls
smtp_tls=$smtp_tls
imap=$imap
imaps=$imaps
pop3=$pop3
pop3s=$pop3s
imap_user=test@example.org
imap_password=$password
smtp_user=sender@example.org
smtp_password=$smtp_password
ENV
chmod 600 "$dir/ports.env.tmp"
mv "$dir/ports.env.tmp" "$dir/ports.env"
trap - ERR
echo "mail servers ready in $dir"
