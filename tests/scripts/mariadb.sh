#!/usr/bin/env bash
# mariadb.sh start|stop STATE_DIR
# A throwaway MariaDB server for the list-source tests, on 127.0.0.1 and a free port.
# start writes into STATE_DIR: port, user, password (random, made here), socket, pid. The user
# owns two databases: corvane_lists (fixed tables, read by the tests) and corvane_scratch (for
# tests that create tables of their own).
# The data folder lives in STATE_DIR; the socket in a short folder under /tmp (socket paths are limited).
set -euo pipefail
# Debian keeps mariadbd in /usr/sbin, which an ordinary user's PATH lacks.
PATH="$PATH:/usr/sbin:/sbin"
action=$1
state=$2

stop_server() {
    if [ -f "$state/pid" ]; then
        pid=$(cat "$state/pid")
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid"
            for _ in $(seq 1 600); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
        rm -f "$state/pid"
    fi
    if [ -f "$state/socketdir" ]; then
        rm -rf "$(cat "$state/socketdir")"
        rm -f "$state/socketdir"
    fi
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

case "$action" in
stop)
    stop_server
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac

stop_server
rm -rf "$state"
mkdir -p "$state"
state=$(cd "$state" && pwd)
user=$(id -un)
socketdir=$(mktemp -d /tmp/corvane-mdb.XXXXXX)
echo "$socketdir" > "$state/socketdir"
socket=$socketdir/mysqld.sock

mariadb-install-db --no-defaults --user="$user" --datadir="$state/data" --skip-test-db \
    --auth-root-authentication-method=socket > "$state/install.log" 2>&1

for attempt in 1 2 3 4 5; do
    port=$(free_port)
    mariadbd --no-defaults --user="$user" --datadir="$state/data" --socket="$socket" --port="$port" \
        --bind-address=127.0.0.1 --skip-log-bin --innodb-buffer-pool-size=64M \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
        --pid-file="$state/mariadbd.pid" --log-error="$state/error.log" > /dev/null 2>&1 &
    pid=$!
    echo "$pid" > "$state/pid"
    # Bounded generously: on a busy machine the server takes long to come up.
    for _ in $(seq 1 600); do
        if mariadb --no-defaults -S "$socket" -e 'SELECT 1' > /dev/null 2>&1; then
            break 2
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$state/pid"
    if [ "$attempt" = 5 ]; then
        echo "MariaDB did not start; see $state/error.log" >&2
        exit 1
    fi
done

password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(12))')
echo "$port" > "$state/port"
echo "$socket" > "$state/socket"
echo "lists" > "$state/user"
(umask 077 && echo "$password" > "$state/password")

# The seed is UTF-8 whatever the locale of the caller.
mariadb --no-defaults --default-character-set=utf8mb4 -S "$socket" <<SQL
CREATE DATABASE corvane_lists CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'lists'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'lists'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON corvane_lists.* TO 'lists'@'127.0.0.1';
GRANT ALL ON corvane_lists.* TO 'lists'@'localhost';
-- Tests that create tables of their own do it here, so the fixed tables above stay as they are.
CREATE DATABASE corvane_scratch CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
GRANT ALL ON corvane_scratch.* TO 'lists'@'127.0.0.1';
GRANT ALL ON corvane_scratch.* TO 'lists'@'localhost';
USE corvane_lists;
CREATE TABLE clientes (
    Id INT PRIMARY KEY,
    Email VARCHAR(255),
    Nombre VARCHAR(255),
    \`Dirección postal\` VARCHAR(255),
    Alta DATETIME,
    Saldo DECIMAL(10,2)
);
INSERT INTO clientes VALUES
    (1, 'ana@example.org', 'Ana Muñoz', 'Calle Mayor 1', '2015-03-01 10:30:00', 12.50),
    (2, 'bo@example.org', 'Bo Ståhl', 'Storgatan 2', '2016-01-15 00:00:00', 0),
    (3, 'chen@example.org', '陈伟', '北京路 3', NULL, -3.25),
    (4, NULL, 'Sin correo', NULL, NULL, NULL);
CREATE TABLE \`Asset Items\` (\`Asset No\` VARCHAR(10), \`Owner Email\` VARCHAR(255));
INSERT INTO \`Asset Items\` VALUES ('A-1', 'one@example.org');
CREATE TABLE vacia (Email VARCHAR(255));
SQL
